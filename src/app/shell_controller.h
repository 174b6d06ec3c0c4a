#pragma once

#include <QObject>

namespace nolt {

class Console;
class Windows;

// The handlers the application owns itself: the quit question, "Read All", the server name double clicks,
// "Website" and the About window.
class ShellController final : public QObject
{
    Q_OBJECT
public:
    ShellController(Console& console, Windows& windows, QObject* parent = nullptr);

    // "Are you sure you want to quit?"; Yes emits endProgram().
    void askToQuit();
    // Help > Integration…: the server's public key and code to paste, for the selected program.
    void showIntegration();

signals:
    // main() connects this to ending the event loop with exit code 0; nothing is saved.
    void endProgram();

private:
    Console& m_console;
    Windows& m_windows;
};

} // namespace nolt
