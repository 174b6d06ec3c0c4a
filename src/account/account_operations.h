#pragma once

#include <QObject>

namespace nolt {

class AccountController;
class Console;
class Windows;

// Menu "Account": "Change Password" (with its window) and "Delete Account". Both end at the login window,
// since the credentials every request carries are no longer valid.
class AccountOperations final : public QObject
{
    Q_OBJECT
public:
    AccountOperations(Console& console, Windows& windows, AccountController& account,
                      QObject* parent = nullptr);

private:
    void showChangePassword();
    void changePassword();
    void cancelChangePassword();
    void deleteAccount();

    Console& m_console;
    Windows& m_windows;
    AccountController& m_account;
};

} // namespace nolt
