/*
 * Drives the login window's register button, forgotten-password link and remember-me box through
 * AccountFixture, whose fake server answers each command with a scripted reply and whose scripted
 * prompts supply answers and record every question and message. Each registration case sets the
 * replies, types an email and password, queues the confirming Yes when that question is expected,
 * clears the request log, clicks Register, then compares the requests, questions and the single
 * message. The remember tests log in against servers with differing names and then inspect the raw
 * settings file and the fake keychain to see where the email and the password ended up.
 */
#include "account_fixture.h"

#include "account/remembered_logins.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace nolt::test {
namespace {

using Message = ScriptedPrompts::Message;

// One row of the registration table: allow goes into the server details, userExists and registered
// are the replies to those two commands, requests lists the queries expected after the leading
// getServerDetails, and message is the only message the prompts may record.
struct RegisterCase
{
    const char* name;
    // Compared by case: "yes" opens registration, while the "Yes" of ClosedServer counts as
    // closed.
    QByteArray allow;
    const char* email;
    const char* password;
    bool asked; // "Register with this email: ...?" is shown (and answered Yes)
    FakeServer::Reply userExists;
    FakeServer::Reply registered;
    // Empty when the console stops before asking the server anything, as for a missing field or a
    // too long password.
    std::vector<std::string> requests;
    Message message;
};

// Googletest prints a failing parameter with this overload; printing just the name keeps the
// output readable instead of dumping the struct's bytes.
void PrintTo(const RegisterCase& c, std::ostream* os)
{
    *os << c.name;
}

class AccountRegister : public AccountFixture, public ::testing::WithParamInterface<RegisterCase>
{
};

const std::string kExists = "&userExists=yes&username=new%40example.com";
// The register query carries the password only as md5Hex of its Latin-1 text, after the same
// encoded username as kExists.
std::string registerTarget(const char* password)
{
    return "&register=yes&username=new%40example.com&password=" +
           md5Hex(QString::fromLatin1(password)).toStdString();
}
// 25 letters pass and 26 are refused, so the length limit lies between these two strings.
const char* k25 = "abcdefghijklmnopqrstuvwxy";
const char* k26 = "abcdefghijklmnopqrstuvwxyz";

TEST_P(AccountRegister, Outcomes)
{
    const RegisterCase& c = GetParam();
    // Replies are registered before showLogin so the details fetched for the login window already
    // carry the case's allow flag.
    h.server.on(QStringLiteral("getServerDetails"), details("Test Server", c.allow));
    h.server.on(QStringLiteral("userExists"), c.userExists);
    h.server.on(QStringLiteral("register"), c.registered);
    showLogin();
    type(QString::fromLatin1(c.email), QString::fromLatin1(c.password));
    // The question comes only in asked cases: NoEmail and ClosedServer stop before it, while
    // NoPassword and the 26-letter case are refused after it was answered.
    if (c.asked)
        h.prompts.yes();
    // Clearing here means the getServerDetails at the head of the expected list is sent by the
    // click itself, before any other request.
    h.server.clear();

    login().registerButton->click();

    std::vector<std::string> expected{"&getServerDetails=yes"};
    expected.insert(expected.end(), c.requests.begin(), c.requests.end());
    // Compares the whole request sequence in order, so an extra or early userExists or register
    // fails the case.
    EXPECT_EQ(h.server.requests(), expected);
    const QStringList questions =
        c.asked
            ? QStringList{QStringLiteral("Register with this email: %1?").arg(QString::fromLatin1(c.email))}
            : QStringList{};
    EXPECT_EQ(h.prompts.questionTexts(), questions);
    // Exactly one message per case, whether thanks or error.
    EXPECT_EQ(h.prompts.messages(), std::vector<Message>{c.message});
    // Registering never logs in and keeps the fields for the login that follows.
    EXPECT_FALSE(h.main().isEnabled());
    // The password field must still hold what was typed, so the author can log in right after
    // registering.
    EXPECT_EQ(login().password->text(), QString::fromLatin1(c.password));
}

using R = FakeServer::Reply;
// The name lambda makes each case's name the test name; note that EmailTaken stops after
// userExists, and ExistsCheckUnanswered and RegisterUnanswered show different errors for an empty
// reply and a closed connection.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccountRegister,
    ::testing::Values(
        RegisterCase{
            "TwentyFiveCharactersRegisterWithoutShowingThePassword",
            "yes",
            "new@example.com",
            k25,
            true,
            R::text("no"),
            R::text("yes"),
            {kExists, registerTarget(k25)},
            {"Thank you! You have registered:\rEmail: new@example.com\rYou may now login.", Icon::None}},
        RegisterCase{"TwentySixCharactersAreRefused",
                     "yes",
                     "new@example.com",
                     k26,
                     true,
                     R::text("no"),
                     R::text("yes"),
                     {},
                     {"Please use a shorter password.", Icon::Error}},
        RegisterCase{"ClosedServer",
                     "Yes",
                     "new@example.com",
                     "pw",
                     false,
                     R::text("no"),
                     R::text("yes"),
                     {},
                     {"This server is not allowing registrations.", Icon::Information}},
        RegisterCase{"NoEmail",
                     "yes",
                     "",
                     "pw",
                     false,
                     R::text("no"),
                     R::text("yes"),
                     {},
                     {"Please fill in both an email and password.", Icon::Error}},
        RegisterCase{"NoPassword",
                     "yes",
                     "new@example.com",
                     "",
                     true,
                     R::text("no"),
                     R::text("yes"),
                     {},
                     {"Please fill in both an email and password.", Icon::Error}},
        RegisterCase{"EmailTaken",
                     "yes",
                     "new@example.com",
                     "pw",
                     true,
                     R::text("yes"),
                     R::text("yes"),
                     {kExists},
                     {"Sorry, the email you chose already exists.", Icon::Error}},
        RegisterCase{"ExistsCheckUnanswered",
                     "yes",
                     "new@example.com",
                     "pw",
                     true,
                     R::empty(),
                     R::text("yes"),
                     {kExists},
                     {"Error sending registration data.", Icon::Error}},
        RegisterCase{"RegisterUnanswered",
                     "yes",
                     "new@example.com",
                     "pw",
                     true,
                     R::text("no"),
                     R::close(),
                     {kExists, registerTarget("pw")},
                     {"Error registering.", Icon::Error}},
        RegisterCase{"RegisterRefused",
                     "yes",
                     "new@example.com",
                     "pw",
                     true,
                     R::text("no"),
                     R::text("no"),
                     {kExists, registerTarget("pw")},
                     {"Error while registering.", Icon::Error}}),
    [](const auto& info) { return std::string(info.param.name); });

// One forgotten-password outcome: the reply to forgotPassword and the single message it must
// produce.
struct ForgotCase
{
    const char* name;
    FakeServer::Reply reply;
    Message message;
};

void PrintTo(const ForgotCase& c, std::ostream* os)
{
    *os << c.name;
}

class AccountForgotPassword : public AccountFixture, public ::testing::WithParamInterface<ForgotCase>
{
};

// An address with + and @ must reach the server as typed, only percent-encoded as %2B and %40.
TEST_P(AccountForgotPassword, SendsTheAddressAsTyped)
{
    const ForgotCase& c = GetParam();
    h.server.on(QStringLiteral("forgotPassword"), c.reply);
    showLogin();
    // The first answer fills the email question, the Yes confirms sending to that address.
    h.prompts.input(QStringLiteral("me+x@example.com")).yes();
    // The request starts from the label's linkActivated signal; the "#" passed does not appear in
    // the expected query.
    emit login().forgotPassword->linkActivated(QStringLiteral("#"));
    EXPECT_EQ(h.server.requestsOf(QStringLiteral("forgotPassword")),
              std::vector<std::string>{"&forgotPassword=yes&email=me%2Bx%40example.com"});
    EXPECT_EQ(h.prompts.questionTexts(), (QStringList{"Enter the email address used when registering:",
                                                      "Send a new password to: me+x@example.com?"}));
    EXPECT_EQ(h.prompts.messages(), std::vector<Message>{c.message});
}

// Refused and Unanswered share one error text, so a "no" reply and a closed connection look alike
// to the author.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccountForgotPassword,
    ::testing::Values(
        ForgotCase{"Sent",
                   R::text("yes"),
                   {"Thanks, a new password was send to your email address. Please login with this new "
                    "password and then change your password under account options.",
                    Icon::Information}},
        ForgotCase{"Refused",
                   R::text("no"),
                   {"There was an error while trying to request a new password.\rPlease try "
                    "re-entering the email address.",
                    Icon::Error}},
        ForgotCase{"Unanswered",
                   R::close(),
                   {"There was an error while trying to request a new password.\rPlease try "
                    "re-entering the email address.",
                    Icon::Error}}),
    [](const auto& info) { return std::string(info.param.name); });

// An address of only blanks is treated as none, and answering No to the confirmation also sends
// nothing; neither path shows a message.
TEST_F(AccountFixture, AccountForgotPasswordBlankAddressOrNoSendsNothing)
{
    showLogin();
    h.prompts.input(QStringLiteral("   "));
    emit login().forgotPassword->linkActivated(QStringLiteral("#"));
    h.prompts.input(QStringLiteral("me@example.com")).no();
    emit login().forgotPassword->linkActivated(QStringLiteral("#"));
    EXPECT_TRUE(h.server.requestsOf(QStringLiteral("forgotPassword")).empty());
    EXPECT_TRUE(h.prompts.messages().empty());
}

// Remembered logins: one per server suffix, the password only in the keychain.
class AccountRemember : public AccountFixture
{
protected:
    // Logs in on a server of the given name with the remember box set as asked; the assertion
    // fails the test at once if checkLogin did not enable the main window.
    void logInOn(const QByteArray& serverName, bool remember,
                 const QString& password = QStringLiteral("secret"))
    {
        h.server.on(QStringLiteral("getServerDetails"), details(serverName));
        showLogin();
        type(QStringLiteral("author@example.com"), password, remember);
        login().login->click();
        ASSERT_TRUE(h.main().isEnabled());
    }
    // Syncs first so pending QSettings writes reach settings.ini, then returns the raw bytes so a
    // password can be searched for in any form.
    QByteArray settingsBytes()
    {
        settings().sync();
        QFile file(QDir(h.console->configDir()).filePath(QStringLiteral("settings.ini")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // Every test here logs in successfully, since checkLogin is answered before any test body
    // runs.
    AccountRemember() { h.server.on(QStringLiteral("checkLogin"), loginAnswer()); }
};

// "My Server" is stored under the suffix myserver: blanks dropped and letters lowered, so " MY
// server " later finds the same login.
TEST_F(AccountRemember, NamesDifferingInBlanksOrCaseShareOneLoginAndNoPasswordReachesTheFile)
{
    logInOn("My Server", true, QStringLiteral("Pa55word!"));
    EXPECT_EQ(settings().value("usernamemyserver").toString(), "author@example.com");
    EXPECT_EQ(h.secrets.secrets.value(QStringLiteral("passwordmyserver")), "Pa55word!");
    const QByteArray bytes = settingsBytes();
    EXPECT_FALSE(bytes.contains("Pa55word!"));
    // A base64 copy of the password would also be a leak, and no key may even be named password.
    EXPECT_FALSE(bytes.contains(QByteArray("Pa55word!").toBase64()));
    EXPECT_FALSE(bytes.contains("password"));

    // Emptying the fields first proves the refill on showLogin comes from the remembered login.
    type(QString(), QString());
    h.server.on(QStringLiteral("getServerDetails"), details(" MY server "));
    showLogin();
    EXPECT_EQ(login().email->text(), "author@example.com");
    EXPECT_EQ(login().password->text(), "Pa55word!");
    EXPECT_TRUE(login().rememberMe->isChecked());

    type(QString(), QString());
    // "Other" has no remembered login, so the email stays empty and the box unticked.
    h.server.on(QStringLiteral("getServerDetails"), details("Other"));
    showLogin();
    EXPECT_TRUE(login().email->text().isEmpty());
    EXPECT_FALSE(login().rememberMe->isChecked());
}

// Switching to a server without a remembered login keeps the email but drops the keychain password
// of the first server.
TEST_F(AccountRemember, ARememberedPasswordNeverCarriesOverToAnotherServer)
{
    logInOn("My Server", true, QStringLiteral("Pa55word!"));
    h.server.on(QStringLiteral("getServerDetails"), details("My Server"));
    showLogin();
    ASSERT_EQ(login().password->text(), "Pa55word!");

    // The fields stay as they were for a server without a remembered login, but not the password that
    // came from the keychain for the first server.
    h.server.on(QStringLiteral("getServerDetails"), details("Other"));
    showLogin();
    EXPECT_EQ(login().email->text(), "author@example.com");
    EXPECT_TRUE(login().password->text().isEmpty());

    // A password the author typed stays.
    QTest::keyClicks(login().password, QStringLiteral("typed"));
    // Showing the login again for the same server must keep a password typed by hand.
    showLogin();
    EXPECT_EQ(login().password->text(), "typed");
}

// Logging in with the box unticked removes both the email key and the keychain entry of that
// server.
TEST_F(AccountRemember, UntickingDeletesTheRememberedLogin)
{
    logInOn("My Server", true);
    logInOn("My Server", false);
    EXPECT_FALSE(settings().contains("usernamemyserver"));
    EXPECT_TRUE(h.secrets.secrets.isEmpty());
}

// With a failing keychain the email is still saved, the notice appears only once over two logins,
// and the password is not written to the file instead.
TEST_F(AccountRemember, WithoutKeychainOnlyTheEmailIsRememberedAndTheAuthorToldOnce)
{
    h.secrets.failing = true;
    logInOn("My Server", true);
    logInOn("My Server", true);
    EXPECT_EQ(h.prompts.messages(),
              (std::vector<Message>{{"The system keychain is not available, so only your email address was "
                                     "remembered.\rPlease enter your password at each login.",
                                     Icon::Information}}));
    EXPECT_EQ(settings().value("usernamemyserver").toString(), "author@example.com");
    EXPECT_FALSE(settingsBytes().contains("secret"));
}

} // namespace
} // namespace nolt::test
