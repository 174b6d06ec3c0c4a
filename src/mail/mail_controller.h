#pragma once

#include <QObject>

namespace nolt {

class Console;
class Windows;

// Entry point of the mail feature: builds and wires its handlers on the shared windows.
class MailController final : public QObject
{
    Q_OBJECT
public:
    MailController(Console& console, Windows& windows, QObject* parent = nullptr);

private:
    Console& m_console;
    Windows& m_windows;
};

} // namespace nolt
