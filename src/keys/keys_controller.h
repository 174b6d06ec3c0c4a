#pragma once

#include <QObject>

#include <memory>

namespace nolt {

class Console;
class IpRecords;
class KeyArea;
class OveruseSearch;
class Windows;

// Entry point of the keys feature: the key area, the IP records with the ban editor, and the overuse search.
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
};

} // namespace nolt
