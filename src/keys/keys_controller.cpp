/*
 * Builds the four parts of the keys feature and owns them. The key area is made first because the
 * IP records, the overuse search and the offline activation each take a reference to it. Declaring
 * it first also means it is destroyed last.
 */
#include "keys/keys_controller.h"

#include "keys/ip_records.h"
#include "keys/key_area.h"
#include "keys/offline_activation.h"
#include "keys/overuse_search.h"
#include "ui/console.h"

namespace nolt {

KeysController::KeysController(Console& console, const KeysFrame& frame, QObject* parent)
    : QObject(parent), m_keyArea(std::make_unique<KeyArea>(console, frame)),
      m_ipRecords(
          std::make_unique<IpRecords>(console, *m_keyArea, frame.regKeys, frame.banEditor, frame.rules)),
      m_overuse(std::make_unique<OveruseSearch>(console, frame, *m_keyArea)),
      m_offline(std::make_unique<OfflineActivation>(console, frame, *m_keyArea))
{
}

KeysController::~KeysController() = default;

void KeysController::openOveruseSearch()
{
    m_overuse->open();
}

} // namespace nolt
