#include "keys/keys_controller.h"

#include "keys/ip_records.h"
#include "keys/key_area.h"
#include "keys/offline_activation.h"
#include "keys/overuse_search.h"
#include "ui/console.h"
#include "app/main_window.h"
#include "app/windows.h"

namespace nolt {

KeysController::KeysController(Console& console, Windows& windows, QObject* parent)
    : QObject(parent), m_keyArea(std::make_unique<KeyArea>(console, windows.main())),
      m_ipRecords(std::make_unique<IpRecords>(console, *m_keyArea, windows.main().regKeys(),
                                              windows.lazy().banEditor, windows.rules())),
      m_overuse(std::make_unique<OveruseSearch>(console, windows.main(), windows.lazy().overuse,
                                                windows.rules(), *m_keyArea)),
      m_offline(std::make_unique<OfflineActivation>(console, windows.main(), *m_keyArea))
{
}

KeysController::~KeysController() = default;

} // namespace nolt
