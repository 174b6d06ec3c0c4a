#pragma once

#include "keys/keys_frame.h"

#include <QObject>

#include <memory>

namespace nolt {

class Console;
class IpRecords;
class KeyArea;
class OfflineActivation;
class OveruseSearch;

// Entry point of the keys feature: the key area, the IP records with the ban editor, the overuse search and
// offline activation.
class KeysController final : public QObject
{
    Q_OBJECT
public:
    KeysController(Console& console, const KeysFrame& frame, QObject* parent = nullptr);
    ~KeysController() override;

    // The user list's "Key Overuse" button.
    void openOveruseSearch();

private:
    std::unique_ptr<KeyArea> m_keyArea;
    std::unique_ptr<IpRecords> m_ipRecords;
    std::unique_ptr<OveruseSearch> m_overuse;
    std::unique_ptr<OfflineActivation> m_offline;
};

} // namespace nolt
