#include "e2e_fixture.h"

#include "app/integration_window.h"

#include <nolt/check.h>

#include <QComboBox>
#include <QLineEdit>

namespace nolt::test {
namespace {

TEST_F(E2E, AGeneratedKeyChecksOkThroughTheKitUntilTheAuthorBansIt)
{
    registerAndLogIn();
    addProgram(QStringLiteral("Tool"));
    selectProgram(QStringLiteral("Tool"));
    addUser(QStringLiteral("Ann"));
    QTest::mouseClick(keysTab().generateKey, Qt::LeftButton);
    const QString key = keysTab().newKey->text();
    ASSERT_EQ(key.size(), 29);
    QTest::mouseClick(keysTab().addKey, Qt::LeftButton);
    ASSERT_EQ(keysTab().keys->topLevelItemCount(), 1);

    // The public key as the author copies it from the console.
    main().menus().integration->trigger();
    auto* integration = main().findChild<IntegrationWindow*>();
    ASSERT_NE(integration, nullptr);
    const std::string publicKey = integration->ui().publicKey->text().toStdString();
    integration->close();

    const std::string url = serverUrl.toStdString();
    const char* keys[] = {publicKey.c_str()};
    nolt_options options{};
    options.server_url = url.c_str();
    options.account = "author@example.com";
    options.program = "Tool";
    options.public_keys = keys;
    options.public_key_count = 1;
    options.timeout_ms = 10000;
    nolt_checker* checker = nolt_open(&options);
    ASSERT_NE(checker, nullptr);
    EXPECT_EQ(nolt_check(checker, key.toUtf8().constData(), "w", nullptr), NOLT_OK);

    selectKey(key);
    keysTab().ban->setCurrentIndex(keysTab().ban->findText(QStringLiteral("Yes")));
    QTest::mouseClick(keysTab().save, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return main().status() == QStringLiteral("Key Saved."); }))
        << main().status().toStdString();
    EXPECT_EQ(nolt_check(checker, key.toUtf8().constData(), "w", nullptr), NOLT_KEY_BANNED);
    nolt_close(checker);
}

} // namespace
} // namespace nolt::test
