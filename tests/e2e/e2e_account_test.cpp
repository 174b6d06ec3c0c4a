/*
 * One end-to-end pass through the account flow against the test server. A wrong password before
 * registering is refused, registering asks for confirmation and succeeds once, the same address is
 * refused the second time, and the login then closes the login window and opens an account with no
 * programs.
 */
#include "e2e_fixture.h"

namespace nolt::test {
namespace {

TEST_F(E2E, RegisterThenLogInOpensTheEmptyAccount)
{
    showLogin(QString::fromLatin1(kAccount), QString::fromLatin1(kPassword));
    EXPECT_EQ(login().serverName->text(), QStringLiteral("E2E Server"));

    // A wrong password before registering: the account does not exist yet.
    login().password->setText(QStringLiteral("wrong"));
    login().login->click();
    EXPECT_EQ(prompts.messageTexts(), QStringList{QStringLiteral("Invalid login.")});
    EXPECT_FALSE(main().isEnabled());

    login().password->setText(QString::fromLatin1(kPassword));
    prompts.clearRecord();
    // The yes answer is queued before the click, because the register button asks its confirmation
    // question during the click.
    prompts.yes();
    login().registerButton->click();
    EXPECT_EQ(prompts.questionTexts(),
              QStringList{QStringLiteral("Register with this email: author@example.com?")});
    EXPECT_EQ(prompts.messageTexts(),
              QStringList{QStringLiteral(
                  "Thank you! You have registered:\rEmail: author@example.com\rYou may now login.")});
    EXPECT_FALSE(main().isEnabled());

    // The same address again is taken.
    prompts.clearRecord();
    prompts.yes();
    login().registerButton->click();
    EXPECT_EQ(prompts.messageTexts(),
              QStringList{QStringLiteral("Sorry, the email you chose already exists.")});

    prompts.clearRecord();
    login().login->click();
    EXPECT_TRUE(prompts.messages().empty()) << prompts.messageTexts().join(QLatin1Char('|')).toStdString();
    // A successful login shows no message, hides the login window and enables the main window,
    // which stayed disabled while the login window was up.
    EXPECT_FALSE(windows().login().isVisible());
    EXPECT_TRUE(main().isEnabled());
    EXPECT_EQ(main().status(), QStringLiteral("Ready."));
    EXPECT_EQ(main().serverName(), QStringLiteral("E2E Server"));
    EXPECT_EQ(programFrame().programs->count(), 0);
    EXPECT_EQ(console->session().accountName, QString::fromLatin1(kAccount));
}

} // namespace
} // namespace nolt::test
