/*
 * Checks that the console builds its secondary windows only on first use, yet wires and places
 * them as if they had been built at start-up. builtSecondaryWindows and topLevel scan Qt's
 * top-level widgets, so a window counts as built once it exists, whether or not it is shown. Each
 * test runs on an AppHarness whose fake server answers getServerDetails. The first test starts the
 * app and opens the server list from the login window. The second logs in, announces users before
 * the composer exists, then opens the composer and the About window.
 */
#include "app_harness.h"

#include "account/change_server_window.h"
#include "account/login_window.h"
#include "keys/ban_editor_window.h"
#include "mail/email_sender_window.h"
#include "mail/recipient_model.h"
#include "app/about_window.h"
#include "ui/secondary_window.h"
#include "ui/window_rules.h"

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace nolt::test {
namespace {

// Collects the object names of every SecondaryWindow among the top-level widgets and sorts them,
// so the comparison does not depend on creation order.
QStringList builtSecondaryWindows()
{
    QStringList names;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<SecondaryWindow*>(w))
            names << w->objectName();
    names.sort();
    return names;
}

// Returns the first top-level widget with this object name, or nullptr when none exists yet, which
// is how a test tells that a lazy window has not been built.
QWidget* topLevel(const QString& objectName)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == objectName)
            return w;
    return nullptr;
}

class LazyWindowsTest : public ::testing::Test
{
protected:
    AppHarness h;

    // The answer is registered before any test starts the app, so the login window's details
    // request gets a reply.
    void SetUp() override
    {
        h.server.on(QStringLiteral("getServerDetails"),
                    "[SERVER]\nserverName=Test Server\nallowRegistrations=yes\nconnectPassword=\n");
    }
};

// Start-up builds the main and login windows only; the rest wait for their first use, wired all the same.
TEST_F(LazyWindowsTest, StartUpBuildsOnlyTheWindowsItShows)
{
    h.app->start();
    EXPECT_TRUE(h.windows().login().isVisible());
    // The list must hold exactly one entry, so any other secondary window built at start-up fails
    // here.
    EXPECT_EQ(builtSecondaryWindows(), QStringList{"loginWindow"});

    // "Change" builds the server list window, filled from the list read at start-up and wired.
    h.windows().login().ui().change->click();
    auto* changeServer = qobject_cast<ChangeServerWindow*>(topLevel(QStringLiteral("changeServerWindow")));
    ASSERT_NE(changeServer, nullptr);
    EXPECT_TRUE(changeServer->isVisible());
    EXPECT_EQ(changeServer->ui().servers->count(), 1) << "the default server's row";
    // The login window is disabled while the server list is open, and Cancel enables it again.
    EXPECT_FALSE(h.windows().login().isEnabled());
    changeServer->ui().cancel->click();
    EXPECT_TRUE(changeServer->isHidden());
    EXPECT_TRUE(h.windows().login().isEnabled());
}

TEST_F(LazyWindowsTest, AWindowBuiltLateIsWiredAndPlacedAsIfBuiltFirst)
{
    h.loggedIn();
    // Users listed before the composer exists are its recipients once it is built.
    emit h.console->usersLoaded({QStringLiteral("Ann"), QStringLiteral("Bob")},
                                {QStringLiteral("ann@example.com"), QStringLiteral("bob@example.com")});
    EXPECT_EQ(topLevel(QStringLiteral("emailSenderWindow")), nullptr);
    h.main().setProgramControlsEnabled(true);
    emit h.main().emailClicked();
    auto* sender = qobject_cast<EmailSenderWindow*>(topLevel(QStringLiteral("emailSenderWindow")));
    ASSERT_NE(sender, nullptr);
    EXPECT_TRUE(sender->isVisible());
    EXPECT_EQ(sender->ui().recipientModel->rowCount(), 2);
    // Both users listed before the window existed arrive checked, as rows 0 and 1.
    EXPECT_EQ(sender->ui().recipientModel->checkedRows(), (QList<int>{0, 1}));
    // The window rules record the main window as owner, the same owner a window built at start-up
    // would get.
    EXPECT_EQ(h.windows().rules().ownerOf(*sender), &h.main());

    h.main().menus().about->trigger();
    AboutWindow& about = h.windows().about();
    // The menu action and the windows().about() accessor must reach one and the same widget.
    ASSERT_EQ(topLevel(QStringLiteral("aboutWindow")), &about);
    about.ui().close->click();
    EXPECT_TRUE(about.isHidden());
}

} // namespace
} // namespace nolt::test
