/*
 * Exercises the real keychain-backed secret store by running the test binary a second time inside
 * an isolated D-Bus session. The outer run looks for dbus-run-session and gnome-keyring-daemon and
 * prepares a temporary home and runtime directory. It then launches a shell that unlocks a new
 * keyring and runs this single test again with a marker variable set. The inner run sees the
 * marker and performs the real store, load and remove. The outer run reads the inner run's merged
 * output to decide between pass, fail and skip.
 */
#include "account/keychain_secret_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace nolt::test {
namespace {

// The presence of this environment variable tells the test that it is the inner run.
constexpr auto kChildFlag = "NOLT_KEYRING_CHILD";

// The real QtKeychain adapter against a throw-away keyring. The test runs itself again inside a private
// D-Bus session with a freshly unlocked gnome-keyring daemon whose files live in a temporary directory, so
// the author's own keyring is never touched.
TEST(AccountKeychain, RealKeychainStoresLoadsAndRemovesASecret)
{
    if (qEnvironmentVariableIsSet(kChildFlag)) {
        KeychainSecretStore store(QStringLiteral("Nolt System Test"));
        // A refused store skips the test rather than failing it; the outer run sees "[  SKIPPED ]"
        // and skips as well.
        if (!store.store(QStringLiteral("passwordmyserver"), QStringLiteral("Pa55 wörd")))
            GTEST_SKIP() << "the keyring daemon refused to store a secret";
        EXPECT_EQ(store.load(QStringLiteral("passwordmyserver")), QStringLiteral("Pa55 wörd"));
        // A key that was never stored loads as std::nullopt, and so does a removed one.
        EXPECT_EQ(store.load(QStringLiteral("passwordother")), std::nullopt);
        store.remove(QStringLiteral("passwordmyserver"));
        EXPECT_EQ(store.load(QStringLiteral("passwordmyserver")), std::nullopt);
        return;
    }

    const QString session = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (session.isEmpty() || daemon.isEmpty())
        GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString runtime = home.filePath(QStringLiteral("run"));
    QDir().mkpath(runtime);
    // Makes the runtime directory owner-only, the access mode the XDG base directory spec requires
    // for XDG_RUNTIME_DIR.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildFlag), QStringLiteral("1"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // Dropping the inherited bus address keeps the child off the user's session bus, so the bus
    // that dbus-run-session creates is used.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

    // The keyring is created with a throw-away password piped in; exit 77 marks a daemon that did not start.
    const QString script = QStringLiteral(
        "printf nolt | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 77\n"
        "exec \"$1\" --gtest_filter=AccountKeychain.RealKeychainStoresLoadsAndRemovesASecret");
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The "sh" after the script becomes $0 and the application path becomes $1, which the script
    // execs with a filter that selects only this test.
    child.start(session, {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                          QStringLiteral("sh"), QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(child.waitForStarted());
    // Waits up to 60 seconds, so a hung daemon fails the test here instead of blocking the run.
    ASSERT_TRUE(child.waitForFinished(60000)) << "the keyring session did not finish";
    const QString output = QString::fromLocal8Bit(child.readAll());
    if (child.exitCode() == 77)
        GTEST_SKIP() << "gnome-keyring-daemon could not be started: " << output.toStdString();
    // This check comes before the exit-code check because a skipped GoogleTest run still exits
    // with 0.
    if (output.contains(QStringLiteral("[  SKIPPED ]")))
        GTEST_SKIP() << "the keyring daemon started but kept no secret: " << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // Requires the child to report its one test as passed, so a filter that matched nothing does
    // not count as success.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

} // namespace
} // namespace nolt::test
