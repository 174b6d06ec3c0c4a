#include "account/change_server_window.h"
#include "account/login_window.h"
#include "catalogue/program_settings_window.h"
#include "keys/overuse_window.h"
#include "app/main_window.h"
#include "ui/qt_prompts.h"
#include "ui/secondary_window.h"
#include "ui/window_rules.h"
#include "app/windows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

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

// _MOTIF_WM_HINTS as flags, functions, decorations, ...
QList<WId> motifHints(const QWidget& window)
{
    return windowIds(
        {QStringLiteral("-id"), QString::number(window.winId()), QStringLiteral("_MOTIF_WM_HINTS")});
}

bool asksForACloseBox(const QWidget& window)
{
    constexpr WId functionsGiven = 1;
    constexpr WId allFunctions = 1;
    constexpr WId closeFunction = 0x20;
    const QList<WId> hints = motifHints(window);
    if (hints.size() < 2 || !(hints[0] & functionsGiven))
        return true;
    return (hints[1] & allFunctions) || (hints[1] & closeFunction);
}

// What a window manager's close box, a task bar or a pager sends: the window manager then asks the window
// to close.
void requestCloseFromTheWindowManager(const QWidget& window)
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t* connection = x11->connection();
    const char name[] = "_NET_CLOSE_WINDOW";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    ASSERT_NE(atom, nullptr);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window.winId());
    message.type = atom->atom;
    message.data.data32[0] = XCB_CURRENT_TIME;
    message.data.data32[1] = 2; // a pager or task bar, which a window manager obeys without question
    std::free(atom);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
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

// Windows made without a close box say so to the window manager (the Motif hints leave out the close
// function). openbox draws a close box on them all the same, by design; its close request then takes the
// window's own way out (Cancel, for the login window Quit) instead of doing nothing.
TEST_F(Desktop, WindowsWithoutACloseBoxSaySoAndAWindowManagersCloseTakesTheirWayOut)
{
    for (SecondaryWindow* window : windows.secondary()) {
        SCOPED_TRACE(window->windowTitle().toStdString());
        QWidget* owner = rules().ownerOf(*window);
        const bool ownerIsMain = !owner || owner == &main();
        if (!ownerIsMain)
            rules().show(*owner);
        rules().show(*window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        const bool closeBox = window->windowFlags() & Qt::WindowCloseButtonHint;
        EXPECT_EQ(asksForACloseBox(*window), closeBox);
        rules().hide(*window);
        if (!ownerIsMain)
            rules().hide(*owner);
    }
    ASSERT_FALSE(windows.login().windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(asksForACloseBox(windows.login()));

    struct Case
    {
        SecondaryWindow* window;
        QAbstractButton* wayOut;
        QWidget* opener;
    };
    const QList<Case> cases{
        {&windows.login(), windows.login().ui().quit, nullptr},
        {&windows.changeServer(), windows.changeServer().ui().cancel, &windows.login()},
        {&windows.programSettings(), windows.programSettings().ui().cancel, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window->windowTitle().toStdString());
        if (c.opener)
            rules().show(*c.opener);
        rules().show(*c.window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(c.window));
        QSignalSpy pressed(c.wayOut, &QAbstractButton::clicked);
        requestCloseFromTheWindowManager(*c.window);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pressed.count() == 1; }, 10000));
        rules().hide(*c.window);
        if (c.opener)
            rules().hide(*c.opener);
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
