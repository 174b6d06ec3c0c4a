/*
 * Keyboard tests over the catalogue fixture: mnemonics, main-window shortcuts, close keys, Escape,
 * close requests, Return and Space on buttons, mnemonic clicks, and Tab reaching links.
 * KeyboardTest opens secondary windows through the window rules and waits for activation, sends
 * keys to the focused control of a given window, and forces focus onto a widget. Cases hide any
 * window that stays open with rules().hide, so the next case starts from an enabled main window.
 * Free helpers take the mnemonic letter out of a caption, gather the captions shown together in
 * one window, and sort texts so they compare without regard to order.
 */
#include "../catalogue/catalogue_fixture.h"

#include "account/account_controller.h"
#include "account/change_password_window.h"
#include "account/change_server_window.h"
#include "account/login_window.h"
#include "activity/activity_window.h"
#include "activity/expiring_window.h"
#include "backup/view_backup_window.h"
#include "catalogue/notes_window.h"
#include "catalogue/program_settings_window.h"
#include "catalogue/user_copied_window.h"
#include "keys/ban_editor_window.h"
#include "keys/overuse_window.h"
#include "keys/reg_keys_tab.h"
#include "mail/email_sender_window.h"
#include "mail/email_templates_window.h"
#include "app/about_window.h"
#include "ui/placeholder_field.h"
#include "ui/secondary_window.h"
#include "ui/widget_factory.h"
#include "ui/window_rules.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>

#include <functional>
#include <optional>
#include <set>

namespace nolt::test {
namespace {

const QString kQuitQuestion = QStringLiteral("Are you sure you want to quit?");

class KeyboardTest : public CatalogueTest
{
protected:
    Windows& windows() const { return h.windows(); }

    // Shows a secondary window as its opener would and waits until it takes keys.
    void open(SecondaryWindow& window)
    {
        // Going through the rules shows the window as the application does, with whatever that
        // does to the opener.
        windows().rules().show(window);
        // The offscreen platform does not always pass activation on from a window just disabled; a window
        // manager does.
        QApplication::setActiveWindow(&window);
        // Without this wait, keys could be sent before the window receives them.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Keys go where the keyboard sends them: to the focused control of the active window.
    static void pressOnFocus(QWidget& window, const QKeySequence& keys)
    {
        QWidget* target = QApplication::focusWidget();
        // If the focus is in another window or nowhere, the keys go to the window itself so its
        // shortcuts still see them.
        QTest::keySequence(target && target->window() == &window ? target : &window, keys);
    }

    static void focus(QWidget& widget)
    {
        widget.setFocus(Qt::OtherFocusReason);
        // Focus can arrive late on some platforms; the wait gives up after five seconds and fails
        // the test.
        ASSERT_TRUE(QTest::qWaitFor([&] { return widget.hasFocus(); }, 5000));
    }
};

// The letter after a single '&', or 0.
QChar mnemonicOf(const QString& caption)
{
    // The bound i + 1 < size means a trailing '&' has no letter after it and is ignored.
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption.at(i) != QLatin1Char('&'))
            continue;
        // "&&" draws a literal ampersand, so both characters are skipped. Example: in "Save &&
        // &Quit" the pair at 5 and 6 is skipped, then the '&' at 8 yields 'q'.
        if (caption.at(i + 1) == QLatin1Char('&')) {
            ++i;
            continue;
        }
        // Lowercased so that 'S' and 's' count as the same key.
        return caption.at(i + 1).toLower();
    }
    // A null QChar means there is no mnemonic; callers test isNull().
    return {};
}

// The captions whose mnemonics compete in a window: its menu bar's titles, its tab titles and its buttons,
// as far as they are shown together.
QStringList competingCaptions(QWidget& window)
{
    QStringList captions;
    // Only a main window has menu titles competing with its buttons.
    if (auto* main = qobject_cast<QMainWindow*>(&window)) {
        for (const QAction* menu : main->menuBar()->actions())
            captions << menu->text();
    }
    for (const QTabBar* tabs : window.findChildren<QTabBar*>()) {
        // Only tab bars visible in the window count, which is why the test steps through each tab
        // page.
        if (tabs->isVisibleTo(&window))
            for (int i = 0; i < tabs->count(); ++i)
                captions << tabs->tabText(i);
    }
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        // Buttons owned by a tab bar are left out; the tab titles were taken above.
        if (button->isVisibleTo(&window) && !qobject_cast<const QTabBar*>(button->parentWidget()))
            captions << button->text();
    }
    return captions;
}

// Sorted: the order of findChildren() is the order of parenting, not of building.
std::string shownCaptions(const QList<QAbstractButton*>& buttons)
{
    QStringList shown;
    for (const QAbstractButton* b : buttons)
        if (!b->text().isEmpty() && !qobject_cast<const QTabBar*>(b->parentWidget()))
            shown << shownText(b->text());
    shown.sort();
    return shown.join(QLatin1Char('|')).toStdString();
}

std::string sorted(QStringList texts)
{
    texts.sort();
    return texts.join(QLatin1Char('|')).toStdString();
}

// The first of a shortcut's keys, as the author would press them.
QKeySequence firstKeys(const QList<QKeySequence>& keys)
{
    // A shortcut with no keys gives an empty sequence.
    return keys.isEmpty() ? QKeySequence() : keys.first();
}

TEST_F(KeyboardTest, MnemonicsNeverClashAndLeaveTheCaptionsAsWritten)
{
    struct Case
    {
        QWidget* window;
        QStringList captions; // the buttons' texts as drawn, in the order the window builds them
    };
    Windows& w = windows();
    // Duplicate captions such as "Add" and "Delete" are listed as often as they occur, because the
    // sorted comparison keeps duplicates.
    const QList<Case> cases{
        {&w.main(),
         {"Settings", "Rename", "Delete", "Add", "Add", "Delete", "Email", "Key Overuse", "Save", "Options",
          "Edit", "Save", "Open Ban Editor", "Delete", "Save", "Add Key", "Generate"}},
        {&w.login(), {"Remember Me", "Change", "Login", "Register", "Quit"}},
        {&w.banEditor(), {"Add", "Save", "Close"}},
        {&w.emailSender(), {"Select All", "Deselect All", "Send", "Templates", "Clear", "Cancel"}},
        {&w.emailTemplates(), {"Add", "Rename", "Delete", "Select", "Save", "Close"}},
        {&w.about(), {"Close"}},
        {&w.userNotes(), {"Clear", "Save", "Cancel"}},
        {&w.keyNotes(), {"Clear", "Save", "Cancel"}},
        {&w.changePassword(), {"Change", "Cancel"}},
        {&w.overuse(), {"Search", "Clear", "Select", "Cancel"}},
        {&w.changeServer(), {"Add", "Remove", "Edit", "View", "Select", "Cancel"}},
        {&w.programSettings(), {"Save", "Cancel"}},
        {&w.viewBackup(), {"Export Tab...", "Close"}},
        {&w.activity(), {"Save as PNG...", "Save as CSV...", "Close"}},
        {&w.expiring(), {"Write to These Users", "Close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window->windowTitle().toStdString());
        // The exact button set is checked first, so a button that is added, removed or renamed
        // fails here before the clash check runs.
        EXPECT_EQ(shownCaptions(c.window->findChildren<QAbstractButton*>()), sorted(c.captions));
        // Each page of a tab widget is shown on its own, with the rest of the window.
        QList<QTabWidget*> tabs = c.window->findChildren<QTabWidget*>();
        // Only the first tab widget's pages are stepped through; a window without one is checked
        // once.
        const int pages = tabs.isEmpty() ? 1 : tabs.first()->count();
        for (int page = 0; page < pages; ++page) {
            if (!tabs.isEmpty())
                tabs.first()->setCurrentIndex(page);
            std::set<QChar> letters;
            for (const QString& caption : competingCaptions(*c.window)) {
                const QChar letter = mnemonicOf(caption);
                if (!letter.isNull())
                    EXPECT_TRUE(letters.insert(letter).second) << caption.toStdString();
            }
        }
    }
    // The editing state of the notes swaps "Edit" for "Cancel" and shows the notes' "Save".
    h.main().userTabs().setCurrentIndex(0);
    // Editing changes which buttons are shown, so the main window's letters are checked again in
    // this state.
    h.main().userForm().setNotesEditing(true);
    std::set<QChar> letters;
    for (const QString& caption : competingCaptions(h.main()))
        if (const QChar letter = mnemonicOf(caption); !letter.isNull())
            EXPECT_TRUE(letters.insert(letter).second) << caption.toStdString();
    EXPECT_EQ(shownText(h.main().userForm().ui().notesEdit->text()), "Cancel");
}

TEST_F(KeyboardTest, MainWindowShortcuts)
{
    loadAnn();
    h.main().setSearchFieldEnabled(true);
    // Shortcuts on disabled controls would not fire, so the search field and key controls are
    // enabled first.
    h.main().setKeyControlsEnabled(true);
    QWidget* users = userList().ui().users;
    QWidget* keys = h.main().regKeys().ui().keys;
    struct Case
    {
        const char* name;
        QWidget* focus;
        QKeySequence keys;
        std::function<void()> arrange;
        std::function<void()> check;
    };
    const QList<Case> cases{
        {"Quit asks first", users, firstKeys(h.main().menus().quit->shortcuts()), [&] { h.prompts.no(); },
         [&] { EXPECT_EQ(h.prompts.questionTexts().join('|').toStdString(), kQuitQuestion.toStdString()); }},
        {"Find goes to the user search", users, QKeySequence::Find, [] {},
         [&] {
             EXPECT_EQ(QApplication::focusWidget(), userList().ui().search);
             // Focusing the search field takes its placeholder text out, leaving it empty.
             EXPECT_TRUE(userList().ui().search->text().isEmpty()) << "the placeholder is taken out";
         }},
        {"Refresh reloads the shown record", users, QKeySequence::Refresh,
         [&] {
             // Scripted server answers let the reload go through; the check reads the first
             // request sent.
             h.server.on(QStringLiteral("getClientData"), record("Ann", 1));
             h.server.on(QStringLiteral("getClientNotes"), "~~notes~~");
         },
         [&] {
             ASSERT_FALSE(h.server.requests().empty());
             EXPECT_EQ(h.server.requests().front(), "&getClientData=yes&client=Ann&program=Tool" + tail());
         }},
        {"Delete in the user list deletes the user", users, QKeySequence::Delete, [&] { h.prompts.no(); },
         [&] {
             EXPECT_EQ(h.prompts.questionTexts().join('|').toStdString(),
                       "Delete the selected user?\rAll the user's keys will also be deleted.");
             // Declining the question sends nothing to the server.
             EXPECT_TRUE(h.server.requests().empty());
         }},
        {"Delete in the key list deletes the key", keys, QKeySequence::Delete,
         [&] {
             h.main().userTabs().setCurrentWidget(&h.main().regKeys());
             // Switching tabs comes before enabling, and with no key selected, Delete reports an
             // error instead of asking.
             h.main().setKeyControlsEnabled(true);
         },
         [&] {
             EXPECT_EQ(h.prompts.messages(),
                       (std::vector<ScriptedPrompts::Message>{
                           {QStringLiteral("You must first select a key to delete."), Icon::Error}}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.server.clear();
        // Server traffic and prompts are cleared per case, so each check sees only its own case.
        h.prompts.clearRecord();
        c.arrange();
        focus(*c.focus);
        QTest::keySequence(c.focus, c.keys);
        c.check();
        // Every prompt answer a case arranged must have been used.
        EXPECT_TRUE(h.prompts.exhausted());
    }
}

TEST_F(KeyboardTest, CloseKeysActLikeTheCloseBox)
{
    Windows& w = windows();
    struct Case
    {
        SecondaryWindow* window;
        bool closes;
    };
    // The last three have no close shortcut; for them the test hides the window by hand.
    const QList<Case> cases{
        {&w.userCopied(), true},     {&w.banEditor(), true},     {&w.emailSender(), true},
        {&w.about(), true},          {&w.userNotes(), true},     {&w.keyNotes(), true},
        {&w.changePassword(), true}, {&w.overuse(), true},       {&w.viewBackup(), true},
        {&w.login(), false},         {&w.changeServer(), false}, {&w.programSettings(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window->windowTitle().toStdString());
        open(*c.window);
        // The close shortcut is found by its object name, and its absence is asserted for the
        // windows that lack one.
        const auto* close = c.window->findChild<QShortcut*>(QStringLiteral("closeKeys"));
        ASSERT_EQ(close != nullptr, c.closes);
        if (close)
            pressOnFocus(*c.window, close->key());
        EXPECT_EQ(c.window->isHidden(), c.closes);
        if (!c.closes)
            w.rules().hide(*c.window);
        // After each case the main window must be enabled again.
        EXPECT_TRUE(h.main().isEnabled());
    }
    // "Email Templates" returns to the sender, as its close box does.
    open(w.emailSender());
    open(w.emailTemplates());
    pressOnFocus(w.emailTemplates(),
                 w.emailTemplates().findChild<QShortcut*>(QStringLiteral("closeKeys"))->key());
    EXPECT_TRUE(w.emailTemplates().isHidden());
    EXPECT_TRUE(w.emailSender().isEnabled());
    EXPECT_TRUE(w.emailSender().isVisible());
}

// Escape does what the window's Close or Cancel does; a window with neither does what its close box does,
// and the login window, whose only way out besides a login is Quit, stays.
TEST_F(KeyboardTest, EscapeDoesWhatTheWindowsCloseOrCancelDoes)
{
    Windows& w = windows();
    struct Case
    {
        SecondaryWindow* window;
        // When this is null there is no button to spy on, and only the hiding is checked.
        QAbstractButton* button; // pressed by Escape; nullptr: the close box's work
        SecondaryWindow* opener = nullptr;
    };
    const QList<Case> cases{
        {&w.userCopied(), nullptr},
        {&w.banEditor(), w.banEditor().ui().close},
        {&w.emailSender(), w.emailSender().ui().cancel},
        {&w.emailTemplates(), w.emailTemplates().ui().close, &w.emailSender()},
        {&w.about(), w.about().ui().close},
        {&w.userNotes(), w.userNotes().ui().cancel},
        {&w.keyNotes(), w.keyNotes().ui().cancel},
        {&w.changePassword(), w.changePassword().ui().cancel},
        {&w.overuse(), w.overuse().ui().cancel},
        {&w.changeServer(), w.changeServer().ui().cancel, &w.login()},
        {&w.programSettings(), w.programSettings().ui().cancel},
        {&w.viewBackup(), w.viewBackup().ui().close},
    };
    // Text typed into the old password field must be cleared by Cancel, which the check after the
    // loop confirms.
    w.changePassword().ui().oldPassword->setText(QStringLiteral("typed"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window->windowTitle().toStdString());
        if (c.opener)
            open(*c.opener);
        open(*c.window);
        // An optional spy, made only when the case names a button; exactly one click is expected.
        std::optional<QSignalSpy> pressed;
        if (c.button)
            pressed.emplace(c.button, &QAbstractButton::clicked);
        pressOnFocus(*c.window, QKeySequence(Qt::Key_Escape));
        EXPECT_TRUE(c.window->isHidden());
        if (pressed)
            EXPECT_EQ(pressed->count(), 1);
        // A window opened from another window returns to that opener rather than to the main
        // window.
        QWidget* parent = c.opener ? c.opener : static_cast<QWidget*>(&h.main());
        if (c.window != &w.userCopied() && c.window != &w.overuse())
            EXPECT_TRUE(parent->isEnabled());
        if (c.opener)
            w.rules().hide(*c.opener);
    }
    EXPECT_TRUE(w.changePassword().ui().oldPassword->text().isEmpty());

    LoginWindow& login = w.login();
    open(login);
    // Escape on the login window must not press Quit, and the window stays visible.
    QSignalSpy quit(login.ui().quit, &QPushButton::clicked);
    pressOnFocus(login, QKeySequence(Qt::Key_Escape));
    EXPECT_TRUE(login.isVisible());
    EXPECT_EQ(quit.count(), 0);
    w.rules().hide(login);
}

// Windows made without a close box ask the window manager for none, but some draw one anyway: there a close
// request does what the window's own way out does, never nothing.
TEST_F(KeyboardTest, CloseRequestOnAWindowWithoutACloseBoxTakesItsOwnWayOut)
{
    Windows& w = windows();
    struct Case
    {
        SecondaryWindow* window;
        QAbstractButton* button;
        bool hides;
    };
    const QList<Case> cases{
        {&w.changeServer(), w.changeServer().ui().cancel, true},
        {&w.programSettings(), w.programSettings().ui().cancel, true},
        {&w.login(), w.login().ui().quit, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window->windowTitle().toStdString());
        // These windows ask for no close button, but close() delivers the same close event a drawn
        // close box would.
        EXPECT_FALSE(c.window->windowFlags() & Qt::WindowCloseButtonHint);
        open(*c.window);
        QSignalSpy pressed(c.button, &QAbstractButton::clicked);
        c.window->close();
        // The close request presses the window's own way out exactly once; login stays open after
        // Quit is pressed here.
        EXPECT_EQ(pressed.count(), 1);
        EXPECT_EQ(c.window->isHidden(), c.hides);
        if (!c.hides)
            w.rules().hide(*c.window);
    }
}

TEST_F(KeyboardTest, ReturnAndSpacePressTheFocusedButtonButReturnInTheLoginFieldsDoesNot)
{
    LoginWindow& login = windows().login();
    open(login);
    QSignalSpy loginPressed(login.ui().login, &QPushButton::clicked);
    // Both Return and Enter are tried in both fields; neither may press Login or send a request.
    for (QWidget* field :
         {static_cast<QWidget*>(login.ui().email), static_cast<QWidget*>(login.ui().password)}) {
        focus(*field);
        QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClick(field, Qt::Key_Enter);
    }
    EXPECT_EQ(loginPressed.count(), 0);
    EXPECT_TRUE(h.server.requests().empty());
    windows().rules().hide(login);

    struct Case
    {
        SecondaryWindow* window;
        QAbstractButton* button;
        Qt::Key key;
    };
    Windows& w = windows();
    const QList<Case> cases{
        {&w.about(), w.about().ui().close, Qt::Key_Return},
        {&w.about(), w.about().ui().close, Qt::Key_Space},
        {&w.changePassword(), w.changePassword().ui().cancel, Qt::Key_Enter},
        {&w.userNotes(), w.userNotes().ui().cancel, Qt::Key_Return},
        {&w.overuse(), w.overuse().ui().cancel, Qt::Key_Space},
    };
    for (const Case& c : cases) {
        // The key number is added to the trace because the About window appears twice.
        SCOPED_TRACE(c.window->windowTitle().toStdString() + " " + std::to_string(c.key));
        open(*c.window);
        focus(*c.button);
        QTest::keyClick(c.button, c.key);
        EXPECT_TRUE(c.window->isHidden());
        EXPECT_TRUE(h.main().isEnabled());
    }
}

TEST_F(KeyboardTest, MnemonicPressesItsButton)
{
    h.main().setProgramControlsEnabled(true);
    QPushButton* overuse = userList().ui().keyOveruse;
    QSignalSpy pressed(overuse, &QPushButton::clicked);
    focus(*userList().ui().users);
    // The Overuse button's mnemonic must be Alt+O, sent while the user list has the focus.
    EXPECT_EQ(overuse->shortcut(), QKeySequence(Qt::ALT | Qt::Key_O));
    QTest::keySequence(userList().ui().users, overuse->shortcut());
    // A mnemonic presses its button the animated way, which clicks a moment later.
    QTRY_COMPARE(pressed.count(), 1);
    EXPECT_TRUE(windows().overuse().isVisible());
}

// Every link is one stop in its window's Tab chain, shows when it has the focus, and Return or Space on it
// does what a click does.
TEST_F(KeyboardTest, LinksAreReachedWithTabAndActivatedWithReturnOrSpace)
{
    loadAnn();
    h.main().setServerMessage(QStringLiteral("Hello"));
    struct Case
    {
        QWidget* window;
        QLabel* link;
    };
    const QList<Case> links{
        {&h.main(), h.main().serverInfo().readAll},
        {&h.main(), form().ui().sendEmail},
        {&h.main(), form().ui().lookUp},
        {&windows().login(), windows().login().ui().forgotPassword},
    };
    for (const Case& c : links) {
        SCOPED_TRACE(c.link->objectName().toStdString());
        if (auto* window = qobject_cast<SecondaryWindow*>(c.window))
            open(*window);
        // Walk the Tab chain from the window's first control until it comes round.
        QWidget* start = c.window->nextInFocusChain();
        while (!(start->focusPolicy() & Qt::TabFocus) || !start->isEnabled() || !start->isVisible())
            start = start->nextInFocusChain();
        focus(*start);
        bool reached = false;
        // At most 100 Tab presses, so a link outside the chain fails the test instead of looping
        // without end.
        for (int i = 0; i < 100 && !reached; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached = QApplication::focusWidget() == c.link;
        }
        EXPECT_TRUE(reached);
        // The focus shows: the link looks different with it than without it.
        const QImage focused = c.link->grab().toImage();
        c.link->clearFocus();
        // If a grab with the focus and a grab without it are the same, the focus cannot be seen.
        EXPECT_NE(c.link->grab().toImage(), focused);
        // One stop: the next Tab leaves the link.
        focus(*c.link);
        QTest::keyClick(c.link, Qt::Key_Tab);
        // A second Tab leaving the link shows it is a single stop in the chain.
        EXPECT_NE(QApplication::focusWidget(), c.link);
        if (auto* window = qobject_cast<SecondaryWindow*>(c.window))
            windows().rules().hide(*window);
    }

    focus(*h.main().serverInfo().readAll);
    // Return on the focused link shows the server message, as a click does.
    QTest::keyClick(h.main().serverInfo().readAll, Qt::Key_Return);
    EXPECT_EQ(h.prompts.messageTexts().join('|').toStdString(), "Server Message:\rHello");

    focus(*form().ui().lookUp);
    QTest::keyClick(form().ui().lookUp, Qt::Key_Space);
    // Space on the lookup link opens exactly one URL through the prompts.
    ASSERT_EQ(h.prompts.openedUrls().size(), 1u);
    EXPECT_EQ(h.prompts.openedUrls().front().host(), "duckduckgo.com");
}

} // namespace
} // namespace nolt::test
