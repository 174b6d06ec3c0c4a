#include "account/login_window.h"
#include "keys/overuse_window.h"
#include "shell/main_window.h"
#include "shell/qt_prompts.h"
#include "shell/secondary_window.h"
#include "shell/window_rules.h"
#include "shell/windows.h"

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace nolt::test {
namespace {

// What the X server holds, read with xprop as the window manager and a task bar would read it.
QList<WId> windowIds(const QStringList& xpropArguments)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), xpropArguments);
    if (!xprop.waitForFinished(10000))
        return {};
    QList<WId> ids;
    static const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]+"));
    for (const QRegularExpressionMatch& m :
         hex.globalMatch(QString::fromLatin1(xprop.readAllStandardOutput())))
        ids << m.captured().toULongLong(nullptr, 16);
    return ids;
}

QList<WId> transientFor(const QWidget& window)
{
    return windowIds(
        {QStringLiteral("-id"), QString::number(window.winId()), QStringLiteral("WM_TRANSIENT_FOR")});
}

// Bottom to top, as the window manager stacks its managed windows.
QList<WId> stacking()
{
    return windowIds({QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
}

bool above(const QWidget& upper, const QWidget& lower)
{
    const QList<WId> order = stacking();
    const qsizetype u = order.indexOf(upper.winId());
    const qsizetype l = order.indexOf(lower.winId());
    return u >= 0 && l >= 0 && u > l;
}

class Desktop : public ::testing::Test
{
protected:
    Windows windows;
    WindowRules& rules() { return windows.rules(); }
    MainWindow& main() { return windows.main(); }

    void SetUp() override
    {
        main().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main()));
    }
};

TEST_F(Desktop, EveryOwnedWindowIsATransientOfItsOwner)
{
    for (SecondaryWindow* window : windows.secondary()) {
        QWidget* owner = rules().ownerOf(*window);
        if (window == static_cast<QWidget*>(&windows.overuse())) {
            EXPECT_EQ(owner, nullptr) << "the overuse search belongs to no window";
            continue;
        }
        ASSERT_NE(owner, nullptr) << window->windowTitle().toStdString();
        const bool ownerIsMain = owner == &main();
        if (!ownerIsMain)
            rules().show(*owner);
        rules().show(*window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window)) << window->windowTitle().toStdString();
        EXPECT_EQ(transientFor(*window), QList<WId>{owner->winId()}) << window->windowTitle().toStdString();
        rules().hide(*window);
        if (!ownerIsMain)
            rules().hide(*owner);
    }
}

// A message box asked from the login window belongs to it: once it closes, the login window stays above the
// disabled main window instead of falling behind it.
TEST_F(Desktop, LoginWindowStaysAboveTheMainWindowAfterAMessageBox)
{
    LoginWindow& login = windows.login();
    rules().show(login);
    // As after the author's click in it: the window manager has given the login window the focus.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &login; }, 10000));
    EXPECT_FALSE(main().isEnabled());

    QtPrompts prompts(&main());
    QWidget* boxParent = nullptr;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        boxParent = box->parentWidget();
        box->accept();
    });
    closer.start();
    prompts.message(QStringLiteral("Invalid login."), Icon::Error);
    closer.stop();

    EXPECT_EQ(boxParent, &login);
    EXPECT_TRUE(QTest::qWaitFor([&] { return above(login, main()); }, 10000))
        << "stacking bottom to top: " << stacking().size() << " windows";
    rules().hide(login);
}

} // namespace
} // namespace nolt::test
