#pragma once

#include <QObject>

#include <memory>

namespace nolt {

class Console;
class IpRecords;
class KeyArea;
class OfflineActivation;
class OveruseSearch;
class Windows;

// Entry point of the keys feature: the key area, the IP records with the ban editor, the overuse search and
// offline activation.
class KeysController final : public QObject
{
    Q_OBJECT
public:
    KeysController(Console& console, Windows& windows, QObject* parent = nullptr);
    ~KeysController() override;

private:
    std::unique_ptr<KeyArea> m_keyArea;
    std::unique_ptr<IpRecords> m_ipRecords;
    std::unique_ptr<OveruseSearch> m_overuse;
    std::unique_ptr<OfflineActivation> m_offline;
};

} // namespace nolt
