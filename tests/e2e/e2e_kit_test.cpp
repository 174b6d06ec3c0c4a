#include "e2e_fixture.h"

#include "app/integration_window.h"
#include "keys/offline_activation_window.h"
#include "keys/reg_keys_tab.h"

#include <nolt/check.h>

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>

namespace nolt::test {
namespace {

// A released program's checker for "Tool", trusting the public key the author copied from the console.
class E2EKit : public E2E
{
protected:
    // Opens the integration window through its menu action and finds it among the main window's
    // children; with no such window the result is empty and becomes the checker's only trusted
    // key.
    std::string copiedPublicKey()
    {
        main().menus().integration->trigger();
        auto* integration = main().findChild<IntegrationWindow*>();
        if (!integration)
            return {};
        const std::string publicKey = integration->ui().publicKey->text().toStdString();
        integration->close();
        return publicKey;
    }
    nolt_checker* openChecker(const std::string& url, const std::string& publicKey, long timeoutMs)
    {
        // options holds pointers into url and publicKey, so both caller strings must stay alive at
        // least until nolt_open returns.
        const char* keys[] = {publicKey.c_str()};
        nolt_options options{};
        options.server_url = url.c_str();
        options.account = "author@example.com";
        options.program = "Tool";
        options.public_keys = keys;
        options.public_key_count = 1;
        options.timeout_ms = timeoutMs;
        return nolt_open(&options);
    }
};

TEST_F(E2EKit, AGeneratedKeyChecksOkThroughTheKitUntilTheAuthorBansIt)
{
    registerAndLogIn();
    addProgram(QStringLiteral("Tool"));
    selectProgram(QStringLiteral("Tool"));
    addUser(QStringLiteral("Ann"));
    QTest::mouseClick(keysTab().generateKey, Qt::LeftButton);
    const QString key = keysTab().newKey->text();
    // The generated key must be 29 characters long; its contents are not checked.
    ASSERT_EQ(key.size(), 29);
    QTest::mouseClick(keysTab().addKey, Qt::LeftButton);
    ASSERT_EQ(keysTab().keys->topLevelItemCount(), 1);

    nolt_checker* checker = openChecker(serverUrl.toStdString(), copiedPublicKey(), 10000);
    ASSERT_NE(checker, nullptr);
    // Checked as Windows user "w" with no answer struct requested.
    EXPECT_EQ(nolt_check(checker, key.toUtf8().constData(), "w", nullptr), NOLT_OK);

    selectKey(key);
    keysTab().ban->setCurrentIndex(keysTab().ban->findText(QStringLiteral("Yes")));
    QTest::mouseClick(keysTab().save, Qt::LeftButton);
    // Waiting for "Key Saved." makes sure the ban has reached the server before the checker asks
    // again.
    ASSERT_TRUE(waitUntil([&] { return main().status() == QStringLiteral("Key Saved."); }))
        << main().status().toStdString();
    EXPECT_EQ(nolt_check(checker, key.toUtf8().constData(), "w", nullptr), NOLT_KEY_BANNED);
    nolt_close(checker);
}

TEST_F(E2EKit, AnOfflineLicenseMadeInTheConsoleHoldsWhereNoServerCanBeReached)
{
    registerAndLogIn();
    addProgram(QStringLiteral("Tool"));
    selectProgram(QStringLiteral("Tool"));
    addUser(QStringLiteral("Ann"));
    addKey(QStringLiteral("K-OFFLINE"));
    selectKey(QStringLiteral("K-OFFLINE"));

    const std::string publicKey = copiedPublicKey();

    // What nolt-check --request-code prints on the machine, pasted by the author.
    char code[128] = {};
    // The code comes from the machine the test runs on, the same machine the checker runs on
    // below; a positive return is its length.
    ASSERT_GT(nolt_machine_code(code, sizeof code), 0u);
    main().regKeys().keyMenu().offlineActivation->trigger();
    auto* window = main().findChild<OfflineActivationWindow*>();
    ASSERT_NE(window, nullptr);
    window->ui().requestCode->setText(QString::fromLatin1(code));
    // The license runs 30 days from today's UTC date; the check below wants its lease beyond now
    // plus 29 days (29 * 86400 = 2,505,600 seconds), which leaves room for the time of day.
    window->ui().until->setDate(QDateTime::currentDateTimeUtc().date().addDays(30));
    const QString path = dataDir.filePath(QStringLiteral("Ann.license"));
    prompts.saveFile(path);
    window->ui().save->click();
    ASSERT_TRUE(waitUntil([&] { return main().status() == QStringLiteral("License Saved."); }))
        << prompts.messageTexts().join(QLatin1Char('|')).toStdString();

    // Port 1: nothing listens there.
    nolt_checker* checker =
        openChecker("http://127.0.0.1:1/NoltSystem/index.php?access=yes", publicKey, 2000);
    ASSERT_NE(checker, nullptr);
    nolt_answer answer{};
    // The server is unreachable within the 2000 ms timeout, so the license file alone gives
    // NOLT_OFFLINE_OK and fills answer.
    EXPECT_EQ(nolt_use_license(checker, "K-OFFLINE", path.toUtf8().constData(), &answer), NOLT_OFFLINE_OK);
    EXPECT_GT(answer.lease_until, std::int64_t(std::time(nullptr)) + 29 * 86400);
    // After the license has been used, a plain check of the same key also answers NOLT_OFFLINE_OK
    // with no server reachable.
    EXPECT_EQ(nolt_check(checker, "K-OFFLINE", "w", nullptr), NOLT_OFFLINE_OK);
    nolt_close(checker);
}

} // namespace
} // namespace nolt::test
