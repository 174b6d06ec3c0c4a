#pragma once

#include "account/account_frame.h"
#include "account/remembered_logins.h"

#include <QObject>

#include <memory>

namespace nolt {

class AccountOperations;
class Console;
class ServerListController;

// Entry point of the account feature: login window, server details, registration, the remembered login and
// Reload account. The server list and the account operations live in their own classes, made here.
class AccountController final : public QObject
{
    Q_OBJECT
public:
    AccountController(Console& console, const AccountFrame& frame, QObject* parent = nullptr);
    ~AccountController() override;

    // Resets the main window to logged out and shows the login window. Nothing else is usable until a login
    // succeeds (the main window stays disabled) or the author quits; no nested event loop runs.
    void showLoginWindow();

    // "getServerDetails" for url: on success the session's server values and the login window's server name
    // are updated; on failure the author is told which server failed and why, and the session keeps its
    // previous values.
    bool getServerDetails(const QString& url);
    // Fills e-mail and password of the login remembered for the server name shown in the login window.
    void fillRememberedLogin();

    RememberedLogins& remembered() { return m_remembered; }

    // Built-in addresses, kept as Base64 text.
    static QString builtInServerUrl();
    static QString builtInWebsiteUrl();

signals:
    // The login window's "Quit" and a failed version check end the program.
    void endProgram();

private:
    void onLogin();
    void onRegister();
    void onForgotPassword();
    void reloadAccount(const QString& status);
    // Login steps 1 to 3 and Register step 1: details, then the server password if the server has one.
    bool serverAllowsEntry(const QString& question);
    // Log in with the given credentials: "checkLogin", the version check, the session and the program list.
    bool logIn(const QString& email, const QString& password);
    // False when the program must end (the author has been told).
    bool versionAccepted(const QString& serverVersion);
    bool registerAccount(const QString& email, const QString& password);
    void rememberLogin();

    Console& m_console;
    AccountFrame m_frame;
    RememberedLogins m_remembered;
    bool m_toldKeychainMissing = false;
    // The password field holds a remembered password (from the keychain), not one the author typed.
    bool m_passwordRemembered = false;
    std::unique_ptr<ServerListController> m_serverList;
    std::unique_ptr<AccountOperations> m_operations;
};

} // namespace nolt
