#pragma once

#include "account/account_frame.h"

#include <QObject>

namespace nolt {

class AccountController;
class Console;

// Menu "Account": "Change Password" (with its window) and "Delete Account". Both end at the login window,
// since the credentials every request carries are no longer valid.
class AccountOperations final : public QObject
{
    Q_OBJECT
public:
    AccountOperations(Console& console, const AccountFrame& frame, AccountController& account,
                      QObject* parent = nullptr);

private:
    void showChangePassword();
    void changePassword();
    void cancelChangePassword();
    void deleteAccount();

    Console& m_console;
    AccountFrame m_frame;
    AccountController& m_account;
};

} // namespace nolt
