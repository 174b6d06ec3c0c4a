#pragma once

#include <QObject>

namespace nolt {

class Console;
class Windows;

// Entry point of the catalogue feature: builds and wires its handlers on the shared windows.
class CatalogueController final : public QObject
{
    Q_OBJECT
public:
    CatalogueController(Console& console, Windows& windows, QObject* parent = nullptr);

private:
    Console& m_console;
    Windows& m_windows;
};

} // namespace nolt
