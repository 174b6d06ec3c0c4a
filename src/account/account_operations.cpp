/*
 * Wires the Account menu's Change Password and Delete Account items to the steps below, and wires
 * the Change Password window's two buttons once that window is built. A password change checks the
 * old password against the session's stored digest. It then requires the two new entries to match
 * and not be blank, and sends only the MD5 hex digest of the new one. On an accepted status it
 * clears and hides the window and shows the login window. Deleting asks twice, and on success
 * forgets every remembered login before returning to the login window.
 */
#include "account/account_operations.h"

#include "account/account_controller.h"
#include "account/change_password_window.h"
#include "common/codec.h"
#include "common/text.h"
#include "ui/console.h"
#include "ui/prompts.h"
#include "ui/window_rules.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>

namespace nolt {

AccountOperations::AccountOperations(Console& console, const AccountFrame& frame, AccountController& account,
                                     QObject* parent)
    : QObject(parent), m_console(console), m_frame(frame), m_account(account)
{
    connect(frame.changePasswordItem, &QAction::triggered, this, &AccountOperations::showChangePassword);
    connect(frame.deleteAccountItem, &QAction::triggered, this, &AccountOperations::deleteAccount);
    // The window's buttons are connected through whenBuilt rather than directly here, since the
    // change-password window is built on first use.
    m_frame.changePassword.whenBuilt([this](ChangePasswordWindow& window) {
        connect(window.ui().change, &QPushButton::clicked, this, &AccountOperations::changePassword);
        connect(window.ui().cancel, &QPushButton::clicked, this, &AccountOperations::cancelChangePassword);
    });
}

void AccountOperations::showChangePassword()
{
    m_frame.rules.show(m_frame.changePassword.get());
    m_frame.changePassword.get().ui().oldPassword->setFocus();
}

void AccountOperations::changePassword()
{
    Prompts& prompts = m_console.prompts();
    const ChangePasswordWindow::Controls& ui = m_frame.changePassword.get().ui();
    // Only digests are compared: the typed old password is hashed and matched against the
    // session's passwordDigest, and a mismatch stops before any request is sent.
    if (md5Hex(ui.oldPassword->text()) != m_console.session().passwordDigest) {
        prompts.message(QStringLiteral("The old password entered is incorrect."), Icon::Error);
        return;
    }
    const QString newPassword = ui.newPassword->text();
    if (newPassword != ui.newPassword2->text()) {
        prompts.message(QStringLiteral("The entered passwords do not match."), Icon::Error);
        return;
    }
    // Checked after the match test, so a new password of three spaces is refused even when both
    // fields agree.
    if (newPassword.trimmed().isEmpty()) {
        prompts.message(QStringLiteral("Password cannot be blank!"), Icon::Error);
        return;
    }
    // The server gets the new password's digest, never its text, and the reply's status line,
    // passed to acceptStatus with the two error texts, decides success.
    const Answer answer = m_console.service().send(cmd::changePassword, {md5Hex(newPassword)});
    const QString status = answer.statusLine();
    if (acceptStatus(prompts, status, QStringLiteral("There was an error while changing your password."),
                     QStringLiteral("An error occurred while changing your password."))) {
        prompts.message(QStringLiteral("Your password was changed. You must relogin."), Icon::Information);
        // The old password goes too: a hidden window keeps no secret.
        cancelChangePassword();
        m_account.showLoginWindow();
    }
}

void AccountOperations::cancelChangePassword()
{
    m_frame.changePassword.get().clearFields();
    m_frame.rules.hide(m_frame.changePassword.get());
}

void AccountOperations::deleteAccount()
{
    Prompts& prompts = m_console.prompts();
    // Two confirmations in turn; declining either one returns before any request is sent.
    if (!prompts.ask(
            joinLines({QStringLiteral("Delete Account? This will delete all programs, users, and keys."),
                       QStringLiteral("This cannot be undone!")}),
            Icon::Warning, false))
        return;
    if (!prompts.ask(
            joinLines({QStringLiteral("Are you sure you want to delete your account?"),
                       QStringLiteral("Pressing Yes will delete your account and it cannot be recovered.")}),
            Icon::Error, false))
        return;
    const QString status = m_console.service().send(cmd::deleteAccount).statusLine();
    if (acceptStatus(prompts, status, QStringLiteral("There was an error while deleting the account."),
                     QStringLiteral("An error occured while deleting the account."))) {
        // Remembered logins of every server are dropped, since the account they belong to is gone.
        m_account.remembered().forgetAll();
        prompts.message(QStringLiteral("Account Deleted."), Icon::Information);
        m_account.showLoginWindow();
    }
}

} // namespace nolt
