/*
 * Tests how network requests behave while the wait window is up. It checks that the window names
 * the server and shows a busy cursor, every way a wait can end without an answer, the limits read
 * from the settings file, and how trust in a server certificate carries across restarts. Tests run
 * the application through AppHarness, or build a Console and Application by hand, against a
 * FakeServer on the loopback address. Each test sets how the fake server replies, and outcomes are
 * read from the scripted prompts' record of messages and questions. After every wait the window
 * must be hidden and no override cursor left.
 */
#include "app_harness.h"
#include "test_certificate.h"

#include "account/account_controller.h"
#include "ui/wait_window.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace nolt;
using namespace nolt::test;
using Message = ScriptedPrompts::Message;
using std::chrono::milliseconds;

namespace {

// The failure text of getServerDetails for this server's port; failed waits add a carriage return
// and the reason after it.
QString detailsError(const FakeServer& server)
{
    return QStringLiteral("Error getting server details from 127.0.0.1:%1. Please try changing the server or "
                          "check later.")
        .arg(server.port());
}
// A minimal server-details answer in INI form; its serverName is what the first test expects the
// session to take.
const QByteArray kDetails = "[SERVER]\nserverName=Far Server\nallowRegistrations=yes\n";

// Wraps a text as the single error message expected in the prompts record, so an extra message
// also fails the comparison.
std::vector<Message> oneError(const QString& text)
{
    return {Message{text, Icon::Error}};
}

class NetworkWait : public ::testing::Test
{
protected:
    AppHarness h;
    WaitWindow& wait() { return h.app->waitWindow(); }

    void SetUp() override
    {
        // Short enough that no test waits long, and the order (cursor first) is kept.
        wait().setDelays({milliseconds(1), milliseconds(20)});
    }
    // Changes only the stall timeout and the overall deadline, keeping the transport's other
    // limits, such as the answer cap, as they were.
    void limit(milliseconds stall, milliseconds deadline)
    {
        TransportLimits limits = h.transport.limits();
        limits.stallTimeout = stall;
        limits.deadline = deadline;
        h.transport.setLimits(limits);
    }
    // Clicks Cancel as soon as the window says it is shown, so the cancel lands during the wait
    // and not before the request starts. The window is the connection's context, so the lambda is
    // dropped with it.
    void cancelWhenShown()
    {
        QObject::connect(&wait(), &WaitWindow::shown, &wait(), [this] { wait().cancelButton()->click(); });
    }
};

// The reply is held until the shown handler releases it, so the answer can only arrive while the
// window is up. The handler records the label and whether the override cursor is the wait cursor
// at that moment. Afterwards the details must be applied, with no message shown.
TEST_F(NetworkWait, WindowNamesTheServerAndAnAnswerThatComesWhileItIsUpIsTaken)
{
    h.server.on(QStringLiteral("getServerDetails"), FakeServer::Reply::held(kDetails));
    QString shownText;
    bool busyCursor = false;
    QObject::connect(&wait(), &WaitWindow::shown, &wait(), [&] {
        shownText = wait().textLabel()->text();
        busyCursor =
            QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        h.server.release();
    });

    EXPECT_TRUE(h.app->account().getServerDetails(h.server.url()));

    EXPECT_EQ(shownText,
              QStringLiteral("Waiting for the server 127.0.0.1:%1 to answer.").arg(h.server.port()));
    EXPECT_TRUE(busyCursor);
    EXPECT_EQ(h.console->session().serverName, QStringLiteral("Far Server"));
    EXPECT_TRUE(h.prompts.messages().empty());
    EXPECT_FALSE(wait().isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// One way a wait can end: the server's reply, the limits to set, whether to cancel once the window
// is shown, and the reason line expected after the failure text. name is also the test's name.
struct WaitEnd
{
    const char* name;
    FakeServer::Reply reply;
    milliseconds stall;
    milliseconds deadline;
    bool cancel;
    QString reason;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const WaitEnd& c, std::ostream* os)
{
    *os << c.name;
}

class NetworkWaitEnds : public NetworkWait, public ::testing::WithParamInterface<WaitEnd>
{
};

// Cancel, the overall deadline and the stall limit all end as "nothing arrived": the feature's own failure
// text, with the reason on a line of its own where the text allows one.
TEST_P(NetworkWaitEnds, WithTheFeaturesFailureText)
{
    const WaitEnd& c = GetParam();
    h.server.on(QStringLiteral("getServerDetails"), c.reply);
    limit(c.stall, c.deadline);
    if (c.cancel)
        cancelWhenShown();

    EXPECT_FALSE(h.app->account().getServerDetails(h.server.url()));

    // One error message: the details failure text, a carriage return, then the case's reason.
    EXPECT_EQ(h.prompts.messages(), oneError(detailsError(h.server) + QLatin1Char('\r') + c.reason));
    EXPECT_FALSE(wait().isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Limits are set so only the intended ending can fire. Cancel cases get a 30 s stall limit and a
// 60 s deadline, far beyond the cancel on show. The deadline case ends at 1.2 s, well before its
// 30 s stall limit, and the stall case ends at 1 s, under a 60 s deadline.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetworkWaitEnds,
    ::testing::Values(WaitEnd{"CancelASilentServer", FakeServer::Reply::stall(), milliseconds(30000),
                              milliseconds(60000), true, QStringLiteral("The request was cancelled.")},
                      WaitEnd{"CancelADrippingServer", FakeServer::Reply::drip(), milliseconds(30000),
                              milliseconds(60000), true, QStringLiteral("The request was cancelled.")},
                      WaitEnd{"DeadlineOfADrippingServer", FakeServer::Reply::drip(), milliseconds(30000),
                              milliseconds(1200), false,
                              QStringLiteral("The server did not answer in time.")},
                      WaitEnd{"StallLimitOfASilentServer", FakeServer::Reply::stall(), milliseconds(1000),
                              milliseconds(60000), false,
                              QStringLiteral("The server did not answer in time.")}),
    [](const auto& info) { return std::string(info.param.name); });

// A command whose failure text has no reason line shows that text unchanged after a cancel, and
// the main window is usable again. Two yes answers are queued for the questions deleteAccount asks
// before sending.
TEST_F(NetworkWait, CancelledPlainCommandShowsItsTextUnchanged)
{
    h.loggedIn();
    h.server.on(QStringLiteral("deleteAccount"), FakeServer::Reply::stall());
    cancelWhenShown();
    h.prompts.yes().yes();

    h.main().menus().deleteAccount->trigger();

    EXPECT_EQ(h.prompts.messages(),
              oneError(QStringLiteral("There was an error while deleting the account.")));
    EXPECT_TRUE(h.main().isEnabled());
}

TEST(NetworkSettings, DeadlineAndAnswerCapAreTakenFromTheSettingsFile)
{
    QTemporaryDir configDir;
    {
        // Scoped so the QSettings is destroyed, writing settings.ini, before the Console below
        // reads the directory. The file asks for 5 seconds and 2 MiB, which is 2 * 1024 * 1024
        // bytes; the stall timeout, absent from the file, keeps the default of a value-initialised
        // TransportLimits.
        QSettings ini(configDir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("network/requestDeadlineSeconds"), 5);
        ini.setValue(QStringLiteral("network/answerCapMiB"), 2);
    }
    ScriptedPrompts prompts;
    MemorySecretStore secrets;
    Transport transport;
    Console console(transport, prompts, secrets, configDir.path());
    EXPECT_EQ(transport.limits().deadline, std::chrono::seconds(5));
    EXPECT_EQ(transport.limits().answerCap, 2 * 1024 * 1024);
    EXPECT_EQ(transport.limits().stallTimeout, TransportLimits{}.stallTimeout);
}

// One run of the console on a config directory, as after a restart.
struct ConsoleRun
{
    // Declared before console and app, so the transport outlives both.
    Transport transport;
    std::unique_ptr<Console> console;
    std::unique_ptr<Application> app;

    // Prompts, secrets and the config directory belong to the test, so whatever one run stores is
    // there for the next.
    ConsoleRun(ScriptedPrompts& prompts, SecretStore& secrets, const QString& configDir)
    {
        console = std::make_unique<Console>(transport, prompts, secrets, configDir);
        app = std::make_unique<Application>(*console);
    }
    // Destroys the application before the console it was built on.
    ~ConsoleRun()
    {
        app.reset();
        console.reset();
    }
    bool details(const FakeServer& server) { return app->account().getServerDetails(server.url()); }
};

// Four runs share prompts, secrets and directory. The first asks about the unknown issuer with a
// Warning icon and No as default; the second trusts silently. After the certificate changes, the
// third asks a louder question, sends nothing on No and sends on Yes. The fourth trusts the new
// certificate without asking.
TEST(NetworkCertificate, TrustedOnceItWorksAfterARestartAndAChangeIsRefusedUntilTrustedAgain)
{
    ScriptedPrompts prompts;
    MemorySecretStore secrets;
    QTemporaryDir configDir;
    const TestCertificate first = TestCertificate::make();
    FakeServer server(first);
    server.on(QStringLiteral("getServerDetails"), kDetails);
    const QString host = QStringLiteral("127.0.0.1:%1").arg(server.port());

    {
        ConsoleRun run(prompts, secrets, configDir.path());
        // The yes is queued before the request so it answers the trust question the request
        // raises.
        prompts.yes();
        EXPECT_TRUE(run.details(server));
        ASSERT_EQ(prompts.shown().size(), 1u);
        EXPECT_EQ(prompts.shown()[0].text,
                  QStringLiteral("The certificate of the server %1 is not trusted: unknown issuer.\r\r"
                                 "SHA-256 fingerprint:\r%2\r\rTrust this certificate for this server?")
                      .arg(host, first.fingerprint()));
        EXPECT_EQ(prompts.shown()[0].icon, Icon::Warning);
        EXPECT_FALSE(prompts.shown()[0].defaultYes);
        // The request went out once, after the answer.
        EXPECT_EQ(server.count(), 1u);
    }
    {
        // A fresh console on the same directory and secret store asks nothing: the record still
        // holds the first run's one question, and the request count reaches 2.
        ConsoleRun run(prompts, secrets, configDir.path());
        EXPECT_TRUE(run.details(server));
        EXPECT_EQ(prompts.shown().size(), 1u);
        EXPECT_EQ(server.count(), 2u);
    }

    // A new certificate on the same server; the warning shows the trusted fingerprint and the
    // presented one.
    const TestCertificate second = TestCertificate::make();
    server.setCertificate(second);
    const QString loud =
        QStringLiteral(
            "WARNING: THE CERTIFICATE OF THE SERVER %1 HAS CHANGED.\r\rSomeone may be intercepting the "
            "connection, or the server has a new certificate. Ask the server's owner before you go "
            "on.\r\rTrusted until now (SHA-256):\r%2\rPresented now (SHA-256):\r%3\r\rTrust the new "
            "certificate for this server?")
            .arg(host, first.fingerprint(), second.fingerprint());
    {
        ConsoleRun run(prompts, secrets, configDir.path());
        // Empties the record so this run's questions and messages are compared on their own.
        prompts.clearRecord();
        prompts.no();
        EXPECT_FALSE(run.details(server));
        EXPECT_EQ(prompts.questionTexts(), QStringList{loud});
        EXPECT_EQ(prompts.messages(),
                  oneError(detailsError(server) +
                           QStringLiteral("\rThe server's certificate has changed and is not trusted.")));
        // Refusing the changed certificate sends no request: the count stays at 2.
        EXPECT_EQ(server.count(), 2u);

        prompts.clearRecord();
        prompts.yes();
        EXPECT_TRUE(run.details(server));
        EXPECT_EQ(prompts.questionTexts(), QStringList{loud});
        EXPECT_EQ(server.count(), 3u);
    }
    {
        // Once the new certificate is accepted, a later run uses it with no prompt at all, and the
        // count reaches 4.
        ConsoleRun run(prompts, secrets, configDir.path());
        prompts.clearRecord();
        EXPECT_TRUE(run.details(server));
        EXPECT_TRUE(prompts.shown().empty());
        EXPECT_EQ(server.count(), 4u);
    }
}

} // namespace
