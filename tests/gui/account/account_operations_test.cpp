/*
 * Tests the account menu actions for changing the password and deleting the account, driven
 * through the menus of a logged-in console. Change-password outcomes come from a table of
 * ChangeCase rows. Each row gives the typed fields, the server's reply, whether a request must go
 * out, and the single message expected. Delete outcomes come from DeleteCase rows, with both
 * confirmation questions answered yes, and a separate test answers no to either one. Expected
 * request bodies join a command with AppHarness::credentials, and ScriptedPrompts records every
 * question and message for comparison.
 */
#include "account_fixture.h"

#include "account/change_password_window.h"
#include "app/main_window.h"

#include <QAction>

namespace nolt::test {
namespace {

using Message = ScriptedPrompts::Message;
using R = FakeServer::Reply;

// One row of the change-password table. name labels the test instance, sent says whether the
// console must reach the server, and message is the first box expected.
struct ChangeCase
{
    const char* name;
    const char* oldPassword;
    const char* newPassword;
    const char* again;
    FakeServer::Reply reply;
    bool sent;
    Message message;
};

// Lets GoogleTest print a row by its name rather than its raw bytes.
void PrintTo(const ChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class AccountChangePassword : public AccountFixture, public ::testing::WithParamInterface<ChangeCase>
{
protected:
    const ChangePasswordWindow::Controls& ui() { return h.windows().changePassword().ui(); }
};

TEST_P(AccountChangePassword, Outcomes)
{
    const ChangeCase& c = GetParam();
    h.loggedIn();
    h.server.on(QStringLiteral("changePassword"), c.reply);
    h.main().menus().changePassword->trigger();
    ASSERT_TRUE(h.windows().changePassword().isVisible());
    // The main window stays disabled while the change-password window is open.
    EXPECT_FALSE(h.main().isEnabled());
    ui().oldPassword->setText(QString::fromLatin1(c.oldPassword));
    ui().newPassword->setText(QString::fromLatin1(c.newPassword));
    ui().newPassword2->setText(QString::fromLatin1(c.again));

    ui().change->click();

    // The new password goes out only as its MD5 hex digest, followed by the logged-in credentials.
    const std::vector<std::string> sent{
        "&changePassword=yes&newPassword=" + md5Hex(QString::fromLatin1(c.newPassword)).toStdString() +
        AppHarness::credentials()};
    EXPECT_EQ(h.server.requestsOf(QStringLiteral("changePassword")),
              c.sent ? sent : std::vector<std::string>{});
    EXPECT_EQ(h.prompts.messages().front(), c.message);
    // Only the success row uses the Information icon; every failing row uses Error.
    const bool changed = c.message.icon == Icon::Information;
    EXPECT_EQ(h.windows().changePassword().isVisible(), !changed);
    // Changed: back at the login window; otherwise everything stays as it was.
    EXPECT_EQ(h.windows().login().isVisible(), changed);
    // A successful change empties the field, while any other outcome keeps what was typed.
    EXPECT_EQ(ui().newPassword->text(), changed ? QString() : QString::fromLatin1(c.newPassword));
}

// "Changed" uses " new pw" to show that a password with blanks is accepted; only an all-blank one
// is refused. "OldPasswordOtherCase" checks "Secret" against the logged-in "secret" without any
// request, so the comparison is case-sensitive and made before sending. The server's "no" and any
// other reply give two different error texts.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccountChangePassword,
    ::testing::Values(
        ChangeCase{"Changed",
                   "secret",
                   " new pw",
                   " new pw",
                   R::text("yes"),
                   true,
                   {"Your password was changed. You must relogin.", Icon::Information}},
        ChangeCase{"OldPasswordOtherCase",
                   "Secret",
                   "new",
                   "new",
                   R::text("yes"),
                   false,
                   {"The old password entered is incorrect.", Icon::Error}},
        ChangeCase{"Mismatch",
                   "secret",
                   "new",
                   "New",
                   R::text("yes"),
                   false,
                   {"The entered passwords do not match.", Icon::Error}},
        ChangeCase{"OnlyBlanks",
                   "secret",
                   "   ",
                   "   ",
                   R::text("yes"),
                   false,
                   {"Password cannot be blank!", Icon::Error}},
        ChangeCase{
            "BothEmpty", "secret", "", "", R::text("yes"), false, {"Password cannot be blank!", Icon::Error}},
        ChangeCase{"Refused",
                   "secret",
                   "new",
                   "new",
                   R::text("no"),
                   true,
                   {"There was an error while changing your password.", Icon::Error}},
        ChangeCase{"OtherStatus",
                   "secret",
                   "new",
                   "new",
                   R::text("maybe"),
                   true,
                   {"An error occurred while changing your password.", Icon::Error}}),
    [](const auto& info) { return std::string(info.param.name); });

// Cancel hides the window, enables the main window again, empties the fields and sends no request.
TEST_F(AccountFixture, AccountChangePasswordCancelEmptiesTheFields)
{
    h.loggedIn();
    const ChangePasswordWindow::Controls& ui = h.windows().changePassword().ui();
    h.main().menus().changePassword->trigger();
    ui.oldPassword->setText(QStringLiteral("x"));
    ui.newPassword->setText(QStringLiteral("y"));
    ui.cancel->click();
    EXPECT_FALSE(h.windows().changePassword().isVisible());
    EXPECT_TRUE(h.main().isEnabled());
    EXPECT_TRUE(ui.oldPassword->text().isEmpty());
    EXPECT_TRUE(ui.newPassword->text().isEmpty());
    EXPECT_TRUE(h.server.requests().empty());
}

// The two confirmation questions. Inside a prompt's text, \r separates lines, as in the console's
// other messages.
const QString kFirst =
    "Delete Account? This will delete all programs, users, and keys.\rThis cannot be undone!";
const QString kSecond = "Are you sure you want to delete your account?\rPressing Yes will delete your "
                        "account and it cannot be recovered.";

// The first trigger is answered no to the first question, so only kFirst is asked. The second
// trigger is answered yes and then no, which asks kFirst and then kSecond. The record is therefore
// kFirst, kFirst, kSecond, and shown() index 2 is the second question.
TEST_F(AccountFixture, AccountDeleteNoToEitherQuestionSendsNothing)
{
    h.loggedIn();
    h.prompts.no();
    h.main().menus().deleteAccount->trigger();
    h.prompts.yes().no();
    h.main().menus().deleteAccount->trigger();
    EXPECT_EQ(h.prompts.questionTexts(), (QStringList{kFirst, kFirst, kSecond}));
    EXPECT_EQ(h.prompts.shown().at(0).icon, Icon::Warning);
    EXPECT_FALSE(h.prompts.shown().at(0).defaultYes);
    // The second question carries the Error icon, and neither question defaults to Yes.
    EXPECT_EQ(h.prompts.shown().at(2).icon, Icon::Error);
    EXPECT_FALSE(h.prompts.shown().at(2).defaultYes);
    EXPECT_TRUE(h.server.requests().empty());
    EXPECT_TRUE(h.main().isEnabled());
}

struct DeleteCase
{
    const char* name;
    QByteArray reply;
    Message message;
};

void PrintTo(const DeleteCase& c, std::ostream* os)
{
    *os << c.name;
}

class AccountDelete : public AccountFixture, public ::testing::WithParamInterface<DeleteCase>
{
};

TEST_P(AccountDelete, Outcomes)
{
    const DeleteCase& c = GetParam();
    h.loggedIn();
    // Seeds remembered usernames and passwords under two server keys, so the test can see what a
    // deletion clears.
    settings().setValue("serverName", "Mine");
    settings().setValue("usernamemine", "a@example.com");
    settings().setValue("usernametestserver", "b@example.com");
    h.secrets.secrets.insert(QStringLiteral("passwordmine"), QStringLiteral("p1"));
    h.secrets.secrets.insert(QStringLiteral("passwordtestserver"), QStringLiteral("p2"));
    h.server.on(QStringLiteral("deleteAccount"), c.reply);
    // Both answers are queued before the trigger that asks the two questions.
    h.prompts.yes().yes();

    h.main().menus().deleteAccount->trigger();

    EXPECT_EQ(h.server.requestsOf(QStringLiteral("deleteAccount")),
              std::vector<std::string>{"&deleteAccount=yes" + AppHarness::credentials()});
    EXPECT_EQ(h.prompts.messages(), std::vector<Message>{c.message});
    const bool deleted = c.message.icon == Icon::Information;
    EXPECT_EQ(h.windows().login().isVisible(), deleted);
    EXPECT_EQ(h.main().isEnabled(), !deleted);
    // A deletion removes the remembered username for "mine" and empties the secret store, both
    // keys included. A failed deletion keeps them.
    EXPECT_EQ(settings().contains("usernamemine"), !deleted);
    EXPECT_EQ(h.secrets.secrets.isEmpty(), deleted);
    // The chosen server is another matter and stays.
    EXPECT_TRUE(settings().contains("serverName"));
    if (deleted) {
        EXPECT_TRUE(login().email->text().isEmpty());
        EXPECT_FALSE(login().rememberMe->isChecked());
    }
}

// Only the reply "yes" deletes the account. "no" and any other reply give two distinct error
// texts.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccountDelete,
    ::testing::Values(
        DeleteCase{"Deleted", "yes", {"Account Deleted.", Icon::Information}},
        DeleteCase{"Refused", "no", {"There was an error while deleting the account.", Icon::Error}},
        DeleteCase{"OtherStatus", "error", {"An error occured while deleting the account.", Icon::Error}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace nolt::test
