#pragma once

#include <QObject>

namespace nolt {

class Console;
class Windows;

// Entry point of the account feature: login window, server details, server list, account operations.
class AccountController final : public QObject
{
    Q_OBJECT
public:
    AccountController(Console& console, Windows& windows, QObject* parent = nullptr);

    // Resets the main window to logged out and shows the login window; the rest of the console does not
    // react until a login succeeds or the author quits.
    void showLoginWindow();

signals:
    // The login window's "Quit" and a failed version check end the program.
    void endProgram();

private:
    Console& m_console;
    Windows& m_windows;
};

} // namespace nolt
