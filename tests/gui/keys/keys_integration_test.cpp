/*
 * Opens the integration window from the menu after a "getServerDetails" answer and checks what it
 * shows. That is the public key and key identifier, code snippets naming the server address and
 * the chosen program, and copy buttons that put exactly the shown text on the clipboard. An answer
 * without a public key makes no window, and a message says so instead.
 */
#include "keys_fixture.h"

#include "app/integration_window.h"
#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace nolt::test {

TEST_F(KeysTest, IntegrationShowsTheServersKeyAndSnippetsForTheSelectedProgram)
{
    h.server.on(
        QStringLiteral("getServerDetails"),
        QByteArray("yes\n[SERVER]\nserverName=S\nallowRegistrations=yes\nconnectPassword=\nprotocol=2\n"
                   "publicKey=PUBKEY0123+/=\nkeyID=0011223344556677\n"));
    h.main().menus().integration->trigger();
    auto* window = h.main().findChild<IntegrationWindow*>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->ui().publicKey->text(), QStringLiteral("PUBKEY0123+/="));
    EXPECT_EQ(window->ui().keyId->text(), QStringLiteral("0011223344556677"));
    const QString c = window->ui().c->toPlainText();
    EXPECT_TRUE(
        c.contains(QStringLiteral("options.server_url = \"") + h.server.url() + QStringLiteral("\";")));
    EXPECT_TRUE(c.contains(QStringLiteral("options.program = \"Tool\";")));
    EXPECT_TRUE(window->ui().python->toPlainText().contains(QStringLiteral("[\"PUBKEY0123+/=\"]")));
    window->ui().copyPython->click();
    EXPECT_EQ(QApplication::clipboard()->text(), window->ui().python->toPlainText());
    // The key button copies only the key itself, not a snippet.
    window->ui().copyKey->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("PUBKEY0123+/="));
    window->ui().close->click();
}

TEST_F(KeysTest, IntegrationWithAServerThatSignsNothingSaysSo)
{
    h.server.on(QStringLiteral("getServerDetails"),
                QByteArray("yes\n[SERVER]\nserverName=S\nallowRegistrations=yes\nconnectPassword=\n"));
    h.main().menus().integration->trigger();
    // No IntegrationWindow child exists, so the menu action created none under the main window.
    EXPECT_EQ(h.main().findChild<IntegrationWindow*>(), nullptr);
    EXPECT_EQ(h.prompts.messageTexts(), QStringList{QStringLiteral("This server does not sign key checks.")});
}

} // namespace nolt::test
