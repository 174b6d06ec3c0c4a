/*
 * Tests the login flow end to end: showing the login window, reading server details, sending
 * checkLogin, and applying the answer to the session and the main window. The cases cover success,
 * refusals with and without a reason, unreadable answers, empty fields, remembered and unreachable
 * servers, and device tokens under protocol 2. They also cover a server connect password, version
 * comparison, reloading the account, and the menu and buttons around login. Every test builds on
 * AccountFixture's details answer and request builders, and table-driven cases use small structs
 * printed by name.
 */
#include "account_fixture.h"

#include "catalogue/program_frame.h"
#include "catalogue/user_list_panel.h"
#include "service/service_client.h"
#include "app/main_window.h"
#include "ui/widget_factory.h"

#include <QComboBox>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <cstring>

namespace nolt::test {
namespace {

using Message = ScriptedPrompts::Message;

class AccountLogin : public AccountFixture
{
};

TEST_F(AccountLogin, ShowsLoginWindowWithServerDetailsAndMainWindowDisabled)
{
    showLogin();
    EXPECT_TRUE(h.windows().login().isVisible());
    EXPECT_FALSE(h.main().isEnabled());
    EXPECT_EQ(login().serverName->text(), "Test Server");
    EXPECT_EQ(h.main().status(), "Please login.");
    // Showing the login window sends exactly one request, for the server details.
    EXPECT_EQ(h.server.requests(), std::vector<std::string>{"&getServerDetails=yes"});
    EXPECT_TRUE(h.console->session().registrationsAllowed);
}

TEST_F(AccountLogin, SucceedsFillingSessionAndMainWindowWithoutSelectingAProgram)
{
    h.server.on(QStringLiteral("checkLogin"), loginAnswer());
    showLogin();
    QComboBox& programs = *h.main().programFrame().ui().programs;
    QSignalSpy indexChanged(&programs, &QComboBox::currentIndexChanged);
    QSignalSpy loggedIn(h.console.get(), &Console::loggedIn);
    type("author@example.com", "secret");
    // The record is cleared after the first details request, yet a second details request appears
    // below, because a login click asks for server details again before sending checkLogin.
    h.server.clear();

    login().login->click();

    EXPECT_EQ(h.server.requests(), (std::vector<std::string>{"&getServerDetails=yes",
                                                             checkLogin("author@example.com", "secret")}));
    EXPECT_TRUE(h.prompts.messages().empty());
    EXPECT_FALSE(h.windows().login().isVisible());
    EXPECT_TRUE(h.main().isEnabled());
    EXPECT_EQ(h.main().status(), "Ready.");
    EXPECT_EQ(h.main().serverInfo().connected->text(), "Yes");
    EXPECT_EQ(h.main().serverName(), "Test Server");
    // The "~|~" in the server message is shown as "\r".
    EXPECT_EQ(h.main().serverMessage(), "Hello\rWorld");
    ASSERT_EQ(programs.count(), 2);
    EXPECT_EQ(programs.itemText(0), "Tool");
    EXPECT_EQ(programs.itemText(1), "Other Tool");
    // The program list is filled, but no program is selected and no currentIndexChanged fires.
    EXPECT_EQ(programs.currentIndex(), -1);
    EXPECT_EQ(indexChanged.count(), 0);
    EXPECT_EQ(loggedIn.count(), 1);
    const Session& s = h.console->session();
    EXPECT_EQ(s.accountName, "author@example.com");
    EXPECT_EQ(s.passwordDigest, md5Hex(QStringLiteral("secret")));
    EXPECT_EQ(s.password, "secret");
    // The product version, the one the package, --version and About name.
    for (const FakeServer::Exchange& e : h.server.exchanges())
        EXPECT_EQ(e.userAgent, "Nolt System/" NOLT_PACKAGE_VERSION);
}

TEST_F(AccountLogin, RefusedLoginEmptiesOnlyThePasswordField)
{
    h.server.on(QStringLiteral("checkLogin"), "no");
    showLogin();
    type("author@example.com", "wrong");
    login().login->click();
    EXPECT_EQ(h.prompts.messages(), (std::vector<Message>{{"Invalid login.", Icon::Error}}));
    EXPECT_EQ(login().email->text(), "author@example.com");
    // Only the password is cleared; the email stays for the next attempt.
    EXPECT_TRUE(login().password->text().isEmpty());
    EXPECT_TRUE(h.windows().login().isVisible());
    EXPECT_FALSE(h.main().isEnabled());
}

// A server of protocol 2 hands out a device token with each login: the console keeps it per server and
// account, shows it after the credentials of every request, and gets the next one at the next login. A
// server of protocol 1 never gets one.
TEST_F(AccountLogin, KeepsTheDeviceTokenAndShowsItWithEveryRequest)
{
    // Token expectations depend on the harness protocol; under protocol 1 every token check
    // expects nothing.
    const bool posts = AppHarness::protocol() == 2;
    h.server.queue(QStringLiteral("checkLogin"),
                   FakeServer::Reply::text(loginAnswer() + "[DEVICE]\ndeviceToken=first-Token_1\n"));
    h.server.queue(QStringLiteral("checkLogin"),
                   FakeServer::Reply::text(loginAnswer() + "[DEVICE]\ndeviceToken=second-Token_2\n"));
    showLogin();
    // The secret key is "deviceToken ", then the server URL, then a space and the account email.
    const QString key = QStringLiteral("deviceToken ") + h.console->session().serverUrl +
                        QStringLiteral(" author@example.com");
    type("author@example.com", "secret");
    login().login->click();
    ASSERT_TRUE(h.main().isEnabled());
    // Under protocol 1 nothing is stored, so value() returns an empty string.
    EXPECT_EQ(h.secrets.secrets.value(key), posts ? "first-Token_1" : "");
    h.server.clear();

    h.console->service().send(cmd::getTemplates);
    // Takes the login body without its "&checkLogin=yes" prefix and uses it as the credentials
    // suffix of other commands, for example "&username=author%40example.com&password=" followed by
    // the digest.
    const std::string credentials =
        checkLogin("author@example.com", "secret").substr(std::strlen("&checkLogin=yes"));
    EXPECT_EQ(h.server.requests(), std::vector<std::string>{"&getTemplates=yes" + credentials +
                                                            (posts ? "&deviceToken=first-Token_1" : "")});
    h.server.clear();

    // The second login sends the first token. It then stores the second token in its place, both
    // in the secret store and in the session.
    account().showLoginWindow();
    type("author@example.com", "secret");
    login().login->click();
    EXPECT_EQ(h.server.requestsOf(QStringLiteral("checkLogin")),
              std::vector<std::string>{checkLogin("author@example.com", "secret") +
                                       (posts ? "&deviceToken=first-Token_1" : "")});
    EXPECT_EQ(h.secrets.secrets.value(key), posts ? "second-Token_2" : "");
    EXPECT_EQ(h.console->session().deviceToken, posts ? "second-Token_2" : "");
}

// The server's reason for a refusal goes on a second line; a refusal without one keeps its text alone.
TEST_F(AccountLogin, ShowsTheServersReasonForARefusal)
{
    // The two queued answers are used in order, one per click. "limit" gets an explanation line,
    // while "someday" gets the plain message.
    h.server.queue(QStringLiteral("checkLogin"), FakeServer::Reply::text("no\n[REFUSED]\nreason=limit\n"));
    h.server.queue(QStringLiteral("checkLogin"), FakeServer::Reply::text("no\n[REFUSED]\nreason=someday\n"));
    showLogin();
    type("author@example.com", "secret");
    login().login->click();
    type("author@example.com", "secret");
    login().login->click();
    EXPECT_EQ(
        h.prompts.messages(),
        (std::vector<Message>{{"Invalid login.\rThe server refuses new logins to this account for a while "
                               "after many failed attempts.",
                               Icon::Error},
                              {"Invalid login.", Icon::Error}}));
}

TEST_F(AccountLogin, OnlyYesLogsIn)
{
    // None of these answers has exactly "yes" as its first line: a PHP warning, an empty line,
    // "Yes" and "yes please". Each one must give the unreadable-answer message, leave the login
    // window up and store no password digest.
    for (const QByteArray& answer :
         {QByteArray("<br />\n<b>Warning</b>: mysql_connect()\n[PROGRAMS]\nprogram=Tool\n"),
          QByteArray("\n[SERVER]\nversion=3.5\n"), QByteArray("Yes\n"), QByteArray("yes please\n")}) {
        // Clears the prompt record on each round, so every answer is checked on its own.
        h.prompts.clearRecord();
        h.server.on(QStringLiteral("checkLogin"), answer);
        showLogin();
        type("author@example.com", "secret");
        login().login->click();
        EXPECT_EQ(
            h.prompts.messages(),
            (std::vector<Message>{{"The server's answer to the login could not be read.", Icon::Error}}))
            << answer.toStdString();
        EXPECT_TRUE(h.windows().login().isVisible());
        EXPECT_FALSE(h.main().isEnabled());
        EXPECT_TRUE(h.console->session().passwordDigest.isEmpty());
    }
}

TEST_F(AccountLogin, EmptyFieldsSendNoLogin)
{
    showLogin();
    // With the email given and the password empty, a plain message with no icon comes up and no
    // checkLogin is sent.
    type("author@example.com", "");
    login().login->click();
    EXPECT_EQ(h.prompts.messages(),
              (std::vector<Message>{{"Please enter an email and a password.", Icon::None}}));
    EXPECT_TRUE(h.server.requestsOf(QStringLiteral("checkLogin")).empty());
}

TEST_F(AccountLogin, UnreachableServerShowsDetailsErrorAndSendsNoLogin)
{
    showLogin();
    // The details answer is replaced after the window is shown, so the details request made on the
    // login click is the one that fails. The connection is closed early, which produces the quoted
    // reason.
    h.server.on(QStringLiteral("getServerDetails"), FakeServer::Reply::close());
    type("author@example.com", "secret");
    login().login->click();
    EXPECT_EQ(h.prompts.messages(),
              (std::vector<Message>{
                  {detailsError(fakeServer()) +
                       "\rNo answer came from the server (transfer closed with 64 bytes remaining to read).",
                   Icon::Error}}))
        << h.prompts.messageTexts().join('|').toStdString();
    EXPECT_TRUE(h.server.requestsOf(QStringLiteral("checkLogin")).empty());
    // The server name from the earlier successful details request stays in the session after the
    // failed one.
    EXPECT_EQ(h.console->session().serverName, "Test Server");
}

struct ConnectCase
{
    const char* name;
    const char* answer;
    bool loggedIn;
};

void PrintTo(const ConnectCase& c, std::ostream* os)
{
    *os << c.name;
}

class AccountConnectPassword : public AccountFixture, public ::testing::WithParamInterface<ConnectCase>
{
};

TEST_P(AccountConnectPassword, IsAskedWhenTheServerHasOne)
{
    const ConnectCase& c = GetParam();
    // The connect password is given as the MD5 hex digest of "gate". The answer "Gate" is refused,
    // so the match is case-sensitive.
    h.server.on(QStringLiteral("getServerDetails"),
                details("Gated", "yes", md5Hex(QStringLiteral("gate")).toLatin1()));
    h.server.on(QStringLiteral("checkLogin"), loginAnswer());
    showLogin();
    type("author@example.com", "secret");
    // The answer is queued before the click that asks for it.
    h.prompts.input(QString::fromLatin1(c.answer));
    login().login->click();
    EXPECT_EQ(h.prompts.questionTexts(), QStringList{"Please enter the server password to login:"});
    EXPECT_EQ(h.main().isEnabled(), c.loggedIn);
    // A wrong server password stops the login before any checkLogin request.
    EXPECT_EQ(h.server.requestsOf(QStringLiteral("checkLogin")).size(), c.loggedIn ? 1u : 0u);
    if (!c.loggedIn) {
        EXPECT_EQ(h.prompts.messages(),
                  (std::vector<Message>{{"Incorrect server password.", Icon::Information}}));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AccountConnectPassword,
                         ::testing::Values(ConnectCase{"Right", "gate", true},
                                           ConnectCase{"Wrong", "Gate", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct VersionCase
{
    const char* name;
    QByteArray versionLine;
    bool answerYes; // to the update question, when one is asked
    QStringList questions;
    QStringList messages;
    bool ends;
};

void PrintTo(const VersionCase& c, std::ostream* os)
{
    *os << c.name;
}

class AccountVersion : public AccountFixture, public ::testing::WithParamInterface<VersionCase>
{
};

TEST_P(AccountVersion, ComparesVersionsAsNumbers)
{
    const VersionCase& c = GetParam();
    h.server.on(QStringLiteral("checkLogin"), loginAnswer(c.versionLine));
    showLogin();
    QSignalSpy ended(&account(), &AccountController::endProgram);
    type("author@example.com", "secret");
    if (!c.questions.isEmpty())
        c.answerYes ? h.prompts.yes() : h.prompts.no();
    login().login->click();

    EXPECT_EQ(h.prompts.questionTexts(), c.questions);
    EXPECT_EQ(h.prompts.messageTexts(), c.messages);
    EXPECT_EQ(ended.count(), c.ends ? 1 : 0);
    EXPECT_EQ(h.main().isEnabled(), !c.ends);
    // The download page opens only when the user agrees to update, and its URL carries the
    // console's version, 3.5.
    const std::vector<QUrl> expectedUrls =
        c.ends && c.answerYes
            ? std::vector<QUrl>{QUrl("http://localhost:8750/NoltSystem/index.php?version=3.5")}
            : std::vector<QUrl>{};
    EXPECT_EQ(h.prompts.openedUrls(), expectedUrls);
}

// These texts show the console's own version as 3.5 and the server's as 3.6.
const QString kNewer = "New version is available:\rYour Version: 3.5\rNew Version: 3.6\r\r"
                       "Go to the Nolt System website to download the update?";

// "3.50" against 3.5 counts as equal, so the versions are compared as numbers rather than as text.
// A missing version line passes. A newer server asks about the update and quits whatever the
// answer, and an older server quits without asking.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccountVersion,
    ::testing::Values(
        VersionCase{"TrailingZeroIsEqual", "version=3.50\n", false, {}, {}, false},
        VersionCase{"MissingVersionPasses", "", false, {}, {}, false},
        VersionCase{"NewerServerYes",
                    "version=3.6\n",
                    true,
                    {kNewer},
                    {"Please download the update and install it.\rThe program will now quit."},
                    true},
        VersionCase{"NewerServerNo",
                    "version=3.6\n",
                    false,
                    {kNewer},
                    {"The program will now quit. You must download the new version to use this program."},
                    true},
        VersionCase{
            "OlderServer",
            "version=3.4\n",
            false,
            {},
            {"You are using a newer version of Nolt System than what the server you are using supports.\r"
             "Your Version: 3.5\rServer Version: 3.4\rThe program will now quit."},
            true}),
    [](const auto& info) { return std::string(info.param.name); });

// A start-up with a remembered server asks that server only: the built-in one (nothing listens there on an
// author's own machine) is never asked, so no error box comes up before the login.
TEST_F(AccountLogin, StartUpAsksTheRememberedServerFirstAndNeverTheBuiltInOne)
{
    Session& session = h.console->session();
    // The session URL is reset to the default, so that only the remembered serverURL setting can
    // move it to the fake server.
    session.serverUrl = session.defaultServerUrl;
    settings().setValue("serverName", "Mine");
    // The remembered URL is stored Base64-encoded.
    settings().setValue("serverURL", QString::fromLatin1(h.server.url().toUtf8().toBase64()));
    settings().setValue("usernametestserver", "author@example.com");
    h.server.on(QStringLiteral("checkLogin"), loginAnswer());

    h.app->start();

    EXPECT_TRUE(h.prompts.messages().empty());
    // Only one details request was made, to the remembered server, and nothing went to the default
    // URL.
    EXPECT_EQ(h.server.requests(), std::vector<std::string>{"&getServerDetails=yes"});
    EXPECT_EQ(session.serverUrl, h.server.url());
    EXPECT_EQ(login().serverName->text(), "Test Server");
    EXPECT_EQ(login().email->text(), "author@example.com");

    login().password->setText("secret");
    login().login->click();
    EXPECT_TRUE(h.main().isEnabled());
    EXPECT_TRUE(h.prompts.messages().empty());
}

// A remembered server that is down is named with the reason, and stays the one a login asks: the built-in
// server (here the fake one) is not asked in its place.
TEST_F(AccountLogin, RememberedServerThatIsDownIsNamedAndTheBuiltInOneIsNotAskedInstead)
{
    Session& session = h.console->session();
    // The fake server is made the built-in default here, so any request it records would mean the
    // console fell back to it.
    session.defaultServerUrl = h.server.url();
    session.serverUrl = session.defaultServerUrl;
    // Nothing is expected to answer on port 1 of the local host, so the details request fails.
    const QString dead = QStringLiteral("http://127.0.0.1:1/NoltSystem/index.php?access=yes");
    settings().setValue("serverName", "Mine");
    settings().setValue("serverURL", QString::fromLatin1(dead.toUtf8().toBase64()));

    showLogin();

    const QStringList texts = h.prompts.messageTexts();
    ASSERT_EQ(texts.size(), 1);
    // The first line names the remembered host and port, and the reason follows after the \r.
    EXPECT_EQ(texts.front().section('\r', 0, 0), detailsError("127.0.0.1:1"));
    EXPECT_TRUE(texts.front().section('\r', 1).startsWith("No answer came from the server ("))
        << texts.front().toStdString();
    EXPECT_TRUE(h.server.requests().empty());
    EXPECT_EQ(session.serverUrl, dead);

    type("author@example.com", "secret");
    login().login->click();
    // A login click retries the details request, which fails again, giving a second message and
    // still no request to the fake server.
    EXPECT_EQ(h.prompts.messageTexts().size(), 2);
    EXPECT_TRUE(h.server.requests().empty());
}

TEST_F(AccountLogin, ReloadAccountLogsInAgainAndKeepsTheGivenStatus)
{
    h.loggedIn();
    // The reload answer holds a single renamed program, so the stale "Old" and "Deleted" entries
    // must be removed.
    h.server.on(QStringLiteral("checkLogin"), loginAnswer("version=3.5\n", "program=Renamed\n"));
    QComboBox& programs = *h.main().programFrame().ui().programs;
    programs.addItems({"Old", "Deleted"});
    h.main().userList().setNames({"someone"});
    h.main().setProgramControlsEnabled(true);
    h.main().setAddUserEnabled(true);
    QSignalSpy cleared(h.console.get(), &Console::userFormCleared);

    // The text passed with the request becomes the status line after the reload.
    emit h.console->reloadAccountRequested(QStringLiteral("Program deleted."));

    EXPECT_EQ(h.server.requests(), std::vector<std::string>{checkLogin("author@example.com", "secret")});
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_EQ(h.main().status(), "Program deleted.");
    ASSERT_EQ(programs.count(), 1);
    EXPECT_EQ(programs.itemText(0), "Renamed");
    EXPECT_EQ(programs.currentIndex(), -1);
    EXPECT_TRUE(h.main().userList().names().isEmpty());
    EXPECT_EQ(shownText(h.main().programFrame().ui().settings->text()), "Settings");
    // No program is selected: the user "Add" goes with the program controls.
    EXPECT_FALSE(h.main().programFrame().ui().rename->isEnabled());
    EXPECT_FALSE(h.main().userList().ui().add->isEnabled());
}

TEST_F(AccountLogin, LoginMenuReturnsToTheLoginWindow)
{
    h.loggedIn();
    h.main().programFrame().ui().programs->addItem(QStringLiteral("Tool"));
    QSignalSpy loggedOut(h.console.get(), &Console::loggedOut);
    // Leaving through the menu emits loggedOut once, empties the program list and shows the
    // logged-out state.
    h.main().menus().login->trigger();
    EXPECT_EQ(loggedOut.count(), 1);
    EXPECT_TRUE(h.windows().login().isVisible());
    EXPECT_FALSE(h.main().isEnabled());
    EXPECT_EQ(h.main().status(), "Please login.");
    EXPECT_EQ(h.main().serverInfo().connected->text(), "No");
    EXPECT_EQ(h.main().programFrame().ui().programs->count(), 0);
}

TEST_F(AccountLogin, EnterInTheFieldsDoesNotLogInAndDoubleClickOnTheServerNameShowsIt)
{
    h.server.on(QStringLiteral("checkLogin"), loginAnswer());
    showLogin();
    type("author@example.com", "secret");
    // Return and Enter in either field must not start a login.
    QTest::keyClick(login().email, Qt::Key_Return);
    QTest::keyClick(login().password, Qt::Key_Enter);
    EXPECT_TRUE(h.server.requestsOf(QStringLiteral("checkLogin")).empty());
    EXPECT_TRUE(h.windows().login().isVisible());

    // Double-clicking the server name shows it in a plain message.
    QTest::mouseDClick(login().serverName, Qt::LeftButton);
    EXPECT_EQ(h.prompts.messages(), (std::vector<Message>{{"Server Name: Test Server", Icon::None}}));
}

TEST_F(AccountLogin, QuitEndsTheProgram)
{
    showLogin();
    QSignalSpy ended(&account(), &AccountController::endProgram);
    // Quit emits endProgram exactly once.
    login().quit->click();
    EXPECT_EQ(ended.count(), 1);
}

} // namespace
} // namespace nolt::test
