/*
 * Tests the shell's windows as ShellFixture builds them. A table gives each secondary window its
 * caption, least size, parent and close behaviour, and three parameterised tests check those
 * against the real windows: at start, when shown through the window rules, and when closed. Other
 * tests cover the main window, the quit question, reopening and returning between windows, server
 * messages, the About window, menu contents, fixed choice lists and column widths, the logged-out
 * reset and grid lines in record lists. Windows are opened with windows.rules().show, which the
 * tests expect to disable the parent; answers to questions are queued on the scripted prompts
 * before the action.
 */
#include "shell_fixture.h"

#include "account/change_password_window.h"
#include "account/change_server_window.h"
#include "account/login_window.h"
#include "backup/view_backup_window.h"
#include "catalogue/notes_window.h"
#include "catalogue/program_frame.h"
#include "catalogue/program_settings_window.h"
#include "catalogue/user_copied_window.h"
#include "catalogue/user_form_tab.h"
#include "catalogue/user_list_panel.h"
#include "keys/ban_editor_window.h"
#include "keys/overuse_window.h"
#include "keys/reg_keys_tab.h"
#include "mail/email_sender_window.h"
#include "mail/email_templates_window.h"
#include "app/about_window.h"
#include "app/main_window.h"
#include "ui/placeholder_field.h"
#include "ui/widget_factory.h"
#include "ui/window_rules.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTreeWidget>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>

namespace nolt::test {
namespace {

// The window a secondary window disables while shown; None means none is disabled and the main
// window stays usable.
enum class Parent
{
    Main,
    None,
    Login,
    EmailSender
};
// What closing a secondary window does: hide and give back its parent, hide with no parent to
// return to, or stay open because it has no close button.
enum class Close
{
    ReturnsToParent,
    HidesOnly,
    NoCloseBox
};

// One row of the window table; get picks the window out of the fixture's Windows, so each test
// instance checks its own fresh set.
struct WindowCase
{
    const char* caption;
    QSize size;
    Parent parent;
    Close close;
    std::function<SecondaryWindow&(const Windows&)> get;
};

// Lets gtest print a case by its caption.
void PrintTo(const WindowCase& c, std::ostream* os)
{
    *os << c.caption;
}

// Sizes are the least client sizes in pixels; a window may be larger where the desktop font needs
// it.
const WindowCase kWindows[] = {
    {"Login",
     {204, 163},
     Parent::Main,
     Close::NoCloseBox,
     [](const Windows& w) -> SecondaryWindow& { return w.login(); }},
    {"User Copied Information",
     {251, 200},
     Parent::None,
     Close::HidesOnly,
     [](const Windows& w) -> SecondaryWindow& { return w.userCopied(); }},
    {"IP and Ban Editor",
     {595, 239},
     Parent::Main,
     Close::ReturnsToParent,
     [](const Windows& w) -> SecondaryWindow& { return w.banEditor(); }},
    {"Email Sender",
     {625, 315},
     Parent::Main,
     Close::ReturnsToParent,
     [](const Windows& w) -> SecondaryWindow& { return w.emailSender(); }},
    {"Email Templates",
     {595, 296},
     Parent::EmailSender,
     Close::ReturnsToParent,
     [](const Windows& w) -> SecondaryWindow& { return w.emailTemplates(); }},
    {"Nolt System - About/Credits",
     {411, 379},
     Parent::Main,
     Close::ReturnsToParent,
     [](const Windows& w) -> SecondaryWindow& { return w.about(); }},
    {"User's Notes",
     {515, 289},
     Parent::Main,
     Close::ReturnsToParent,
     [](const Windows& w) -> SecondaryWindow& { return w.userNotes(); }},
    {"Key's Notes",
     {515, 289},
     Parent::Main,
     Close::ReturnsToParent,
     [](const Windows& w) -> SecondaryWindow& { return w.keyNotes(); }},
    {"Change Password",
     {224, 158},
     Parent::Main,
     Close::ReturnsToParent,
     [](const Windows& w) -> SecondaryWindow& { return w.changePassword(); }},
    {"Search Key Overuse",
     {514, 243},
     Parent::None,
     Close::HidesOnly,
     [](const Windows& w) -> SecondaryWindow& { return w.overuse(); }},
    {"Change Server",
     {271, 149},
     Parent::Login,
     Close::NoCloseBox,
     [](const Windows& w) -> SecondaryWindow& { return w.changeServer(); }},
    {"Program Settings",
     {185, 60},
     Parent::Main,
     Close::NoCloseBox,
     [](const Windows& w) -> SecondaryWindow& { return w.programSettings(); }},
    {"View Backup",
     {559, 350},
     Parent::Main,
     Close::ReturnsToParent,
     [](const Windows& w) -> SecondaryWindow& { return w.viewBackup(); }},
};

class ShellWindowTable : public ShellFixture, public ::testing::WithParamInterface<WindowCase>
{
protected:
    // Resolves the table's parent to this fixture's widget; None gives null, which the tests read
    // as "the main window stays enabled".
    QWidget* parentOf(Parent p)
    {
        switch (p) {
        case Parent::Main:
            return &windows.main();
        case Parent::Login:
            return &windows.login();
        case Parent::EmailSender:
            return &windows.emailSender();
        case Parent::None:
            break;
        }
        return nullptr;
    }
};

TEST_P(ShellWindowTable, CaptionSizeAndHiddenAtStart)
{
    const WindowCase& c = GetParam();
    SecondaryWindow& w = c.get(windows);
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8(c.caption));
    // The table's size, or more where the desktop's font needs it (tests/gui/look checks every text).
    EXPECT_EQ(w.tableSize(), c.size);
    EXPECT_GE(w.width(), c.size.width());
    EXPECT_GE(w.height(), c.size.height());
    EXPECT_TRUE(w.isHidden());
    // Only NoCloseBox windows lack the close-button hint.
    EXPECT_EQ(bool(w.windowFlags() & Qt::WindowCloseButtonHint), c.close != Close::NoCloseBox);
}

TEST_P(ShellWindowTable, ShowingDisablesOnlyItsParent)
{
    const WindowCase& c = GetParam();
    SecondaryWindow& w = c.get(windows);
    QWidget* parent = parentOf(c.parent);
    // A parent other than the main window is opened first through the rules, as it would be when
    // the child is opened from it; the check is then on that direct parent.
    if (parent && parent != &windows.main())
        windows.rules().show(*parent);
    windows.rules().show(w);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.isEnabled());
    if (parent)
        EXPECT_FALSE(parent->isEnabled());
    else
        EXPECT_TRUE(windows.main().isEnabled());
}

// close() sends a close event as the close box would; the spy shows whether the window handled it
// as a close-box press.
TEST_P(ShellWindowTable, CloseBoxFollowsTheTable)
{
    const WindowCase& c = GetParam();
    SecondaryWindow& w = c.get(windows);
    QWidget* parent = parentOf(c.parent);
    windows.main().show();
    if (parent && parent != &windows.main())
        windows.rules().show(*parent);
    windows.rules().show(w);
    QSignalSpy closeBox(&w, &SecondaryWindow::closeBoxPressed);
    w.close();
    switch (c.close) {
    // A window with no close box ignores the close: it stays visible, emits nothing and its parent
    // stays disabled.
    case Close::NoCloseBox:
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(closeBox.count(), 0);
        if (parent) {
            EXPECT_FALSE(parent->isEnabled());
        }
        break;
    // These windows have no parent, so the main window must still be usable after they hide.
    case Close::HidesOnly:
        EXPECT_TRUE(w.isHidden());
        EXPECT_TRUE(windows.main().isEnabled());
        break;
    // The window hides, signals once and gives back its parent, enabled and visible; the ASSERT
    // stops a null parent from being dereferenced.
    case Close::ReturnsToParent:
        EXPECT_TRUE(w.isHidden());
        EXPECT_EQ(closeBox.count(), 1);
        ASSERT_NE(parent, nullptr);
        EXPECT_TRUE(parent->isEnabled());
        EXPECT_TRUE(parent->isVisible());
        break;
    }
}

// gtest accepts only letters, digits and underscores in names, so every other character of the
// caption is dropped; "User's Notes" becomes "UsersNotes".
INSTANTIATE_TEST_SUITE_P(Shell, ShellWindowTable, ::testing::ValuesIn(kWindows),
                         [](const ::testing::TestParamInfo<WindowCase>& info) {
                             std::string name;
                             for (const char* c = info.param.caption; *c; ++c) {
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             }
                             return name;
                         });

using ShellTest = ShellFixture;

// The central widget is at least kClientSize, 773 by 538, and there is no maximise button. Showing
// the email sender disables the main window yet leaves the sender enabled.
TEST_F(ShellTest, MainWindowCaptionClientSizeAndDisabledParentKeepsWindowsUsable)
{
    MainWindow& main = windows.main();
    EXPECT_EQ(main.windowTitle(), QStringLiteral("Nolt System"));
    EXPECT_EQ(MainWindow::kClientSize, QSize(773, 538));
    EXPECT_GE(main.centralWidget()->width(), 773);
    EXPECT_GE(main.centralWidget()->height(), 538);
    EXPECT_FALSE(main.windowFlags() & Qt::WindowMaximizeButtonHint);
    // A disabled main window must not disable the windows it opened.
    windows.rules().show(windows.emailSender());
    EXPECT_FALSE(main.isEnabled());
    EXPECT_TRUE(windows.emailSender().isEnabled());
}

// Two No answers are queued, one for closing the window and one for the Quit item. Both must ask
// the same question with the Question icon, and neither may end the program, hide or disable the
// window or change the status.
TEST_F(ShellTest, QuitAnsweredNoLeavesEverythingAsItWas)
{
    windows.main().show();
    windows.main().setStatus(QStringLiteral("Ready."));
    QSignalSpy end(&shell, &ShellController::endProgram);
    prompts.no();
    windows.main().close();
    prompts.no();
    windows.main().menus().quit->trigger();

    EXPECT_EQ(end.count(), 0);
    EXPECT_TRUE(windows.main().isVisible());
    EXPECT_TRUE(windows.main().isEnabled());
    EXPECT_EQ(windows.main().status(), QStringLiteral("Ready."));
    ASSERT_EQ(prompts.shown().size(), 2u);
    for (const auto& q : prompts.shown()) {
        EXPECT_EQ(q.text, QStringLiteral("Are you sure you want to quit?"));
        EXPECT_EQ(q.icon, Icon::Question);
    }
}

// A Yes to the quit question emits endProgram exactly once.
TEST_F(ShellTest, QuitAnsweredYesEndsTheProgramOnce)
{
    QSignalSpy end(&shell, &ShellController::endProgram);
    prompts.yes();
    windows.main().menus().quit->trigger();
    EXPECT_EQ(end.count(), 1);
}

// All three fields echo as passwords; after the window is closed and shown again they are empty,
// so typed passwords are not shown again.
TEST_F(ShellTest, ChangePasswordOpensAgainWithThreeEmptyFields)
{
    ChangePasswordWindow& w = windows.changePassword();
    windows.rules().show(w);
    for (QLineEdit* f : {w.ui().oldPassword, w.ui().newPassword, w.ui().newPassword2}) {
        EXPECT_EQ(f->echoMode(), QLineEdit::Password);
        f->setText(QStringLiteral("secret"));
    }
    w.close();
    windows.rules().show(w);
    EXPECT_TRUE(w.ui().oldPassword->text().isEmpty());
    EXPECT_TRUE(w.ui().newPassword->text().isEmpty());
    EXPECT_TRUE(w.ui().newPassword2->text().isEmpty());
}

// Closing templates gives the sender back, but the main window stays disabled because the sender
// is still open.
TEST_F(ShellTest, ClosingEmailTemplatesReturnsToEmailSender)
{
    windows.rules().show(windows.emailSender());
    windows.rules().show(windows.emailTemplates());
    EXPECT_FALSE(windows.emailSender().isEnabled());
    windows.emailTemplates().close();
    EXPECT_TRUE(windows.emailTemplates().isHidden());
    EXPECT_TRUE(windows.emailSender().isVisible());
    EXPECT_TRUE(windows.emailSender().isEnabled());
    EXPECT_FALSE(windows.main().isEnabled()) << "the composer still holds the main window";
}

// The overuse window is on top but not modal, and showing it leaves the main window enabled.
TEST_F(ShellTest, OveruseStaysOnTopAndLeavesMainUsable)
{
    windows.main().show();
    windows.rules().show(windows.overuse());
    EXPECT_TRUE(windows.overuse().windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(windows.overuse().isModal());
    EXPECT_TRUE(windows.main().isEnabled());
}

// The carriage return in the server message is kept in its text. Messages come in order: read-all,
// then the main window's server name, then the login window's name, which is taken from its own
// field.
TEST_F(ShellTest, ServerInformationMessages)
{
    MainWindow& main = windows.main();
    main.setServerMessage(QStringLiteral("Line one\rLine two"));
    main.setServerName(QStringLiteral("Nolt Test Server"));
    emit main.readAllClicked();
    emit main.serverNameDoubleClicked();
    windows.login().ui().serverName->setText(QStringLiteral("Other Server"));
    emit windows.login().serverNameDoubleClicked();
    EXPECT_EQ(prompts.messageTexts(), (QStringList{QStringLiteral("Server Message:\rLine one\rLine two"),
                                                   QStringLiteral("Server Name: Nolt Test Server"),
                                                   QStringLiteral("Server Name: Other Server")}));
}

// The session's website is opened through the prompts, which record the URL instead of launching
// it.
TEST_F(ShellTest, WebsiteOpensTheSessionWebsite)
{
    console.session().websiteUrl = QStringLiteral("http://example.org/NoltSystem/index.php");
    windows.main().menus().website->trigger();
    ASSERT_EQ(prompts.openedUrls().size(), 1u);
    EXPECT_EQ(prompts.openedUrls().front(), QUrl(QStringLiteral("http://example.org/NoltSystem/index.php")));
}

// About disables the main window and shows a 401 by 104 logo. Its text splits on carriage returns
// into at least eight lines, with fixed lines at indexes 0, 2 and 3, then two empty lines and
// "Credits:". The read-only text widget holds the same lines joined by newlines, and Close hides
// the window and gives the main window back.
TEST_F(ShellTest, AboutShowsLogoAndTextAndCloseReturns)
{
    windows.main().menus().about->trigger();
    AboutWindow& about = windows.about();
    EXPECT_TRUE(about.isVisible());
    EXPECT_FALSE(windows.main().isEnabled());
    ASSERT_FALSE(about.ui().logo->pixmap().isNull());
    EXPECT_EQ(about.ui().logo->pixmap().size(), QSize(401, 104));
    const QStringList lines = AboutWindow::aboutText().split(QLatin1Char('\r'));
    ASSERT_GE(lines.size(), 8);
    // The product's version, as the package and --version name it; the protocol's beside it, labelled.
    EXPECT_EQ(lines.at(0), QStringLiteral("Nolt System (Version: " NOLT_PACKAGE_VERSION ")"));
    EXPECT_EQ(lines.at(2), QStringLiteral("(Build: 222)"));
    EXPECT_EQ(lines.at(3), QStringLiteral("Protocol version (as backups carry it): 3.5"));
    EXPECT_EQ(lines.mid(4, 3), (QStringList{QString(), QString(), QStringLiteral("Credits:")}));
    EXPECT_TRUE(about.ui().text->isReadOnly());
    EXPECT_EQ(about.ui().text->toPlainText().split(QLatin1Char('\n')), lines);
    about.ui().close->click();
    EXPECT_TRUE(about.isHidden());
    EXPECT_TRUE(windows.main().isEnabled());
}

TEST_F(ShellTest, MenusAndPopupMenusHoldTheirItems)
{
    // Lists a menu's entries in order, each separator as "-" and each text passed through
    // shownText.
    auto texts = [](const QMenu* menu) {
        QStringList out;
        for (const QAction* a : menu->actions())
            out << (a->isSeparator() ? QStringLiteral("-") : shownText(a->text()));
        return out;
    };
    QStringList bar;
    for (const QAction* a : windows.main().menuBar()->actions())
        bar << shownText(a->text()) + QLatin1Char(':') + texts(a->menu()).join(QLatin1Char(','));
    EXPECT_EQ(bar, (QStringList{"File:Login,-,Quit", "Account:Change Password,Delete Account,-,Backups",
                                "Program:Activity...,Expiring Keys...,-,Mail Queue...",
                                "Data:Export Users and Keys...,Import Users and Keys...,-,"
                                "Byte-Order Mark in Exported Files",
                                "Help:Website,Integration\u2026,-,About"}));
    EXPECT_EQ(texts(windows.main().menus().backups),
              (QStringList{"Backup Viewer", "Download Backup", "Upload Backup"}));
    EXPECT_EQ(texts(windows.main().regKeys().keyMenu().menu),
              (QStringList{"Ban Editor", "Delete Key", "-", "Edit Notes", "Clear Notes", "-", "Activity...",
                           "Offline Activation\u2026"}));
    EXPECT_EQ(texts(windows.main().userForm().optionsMenu().menu),
              (QStringList{"Edit Notes", "-", "Copy All", "Edit Copied", "Paste"}));
    EXPECT_EQ(texts(windows.main().userForm().optionsMenu().paste),
              (QStringList{"Paste All", "-", "Paste Email", "Paste Home Phone", "Paste Cell Phone",
                           "Paste Address", "Paste City", "Paste State", "Paste Zip", "Paste Country"}));
    EXPECT_EQ(texts(windows.main().userForm().sendEmailMenu().menu),
              (QStringList{"Send Email", "-", "Use External Program"}));
    EXPECT_EQ(
        texts(windows.emailTemplates().placeholderMenu()),
        (QStringList{"%%NAME%%", "%%EMAIL%%", "%%HOMEPHONE%%", "%%CELLPHONE%%", "%%ADDRESS%%", "%%CITY%%",
                     "%%STATE%%", "%%ZIPCODE%%", "%%COUNTRY%%", "-", "%%PROGRAM%%", "-", "%%KEYLIST%%"}));
    EXPECT_EQ(texts(windows.main().regKeys().ipMenu()), QStringList{"Delete"});
    EXPECT_EQ(texts(windows.banEditor().ipMenu()), QStringList{"Delete"});
}

TEST_F(ShellTest, FixedChoiceListsAndColumns)
{
    const RegKeysTab::Controls& k = windows.main().regKeys().ui();
    // An empty entry, "Unlimited", then 1 to 750, giving 2 + 750 = 752 items, with item n + 1
    // holding n. The ban boxes start with an empty choice; the program settings box has only Yes
    // and No. The expiration date starts at today.
    ASSERT_EQ(k.useAmount->count(), 752);
    EXPECT_EQ(k.useAmount->itemText(0), QString());
    EXPECT_EQ(k.useAmount->itemText(1), QStringLiteral("Unlimited"));
    EXPECT_EQ(k.useAmount->itemText(2), QStringLiteral("1"));
    EXPECT_EQ(k.useAmount->itemText(751), QStringLiteral("750"));
    for (QComboBox* box : {k.ban, windows.main().userForm().ui().ban})
        EXPECT_EQ(QStringList({box->itemText(0), box->itemText(1), box->itemText(2)}),
                  (QStringList{QString(), "Yes", "No"}));
    QComboBox* programBan = windows.programSettings().ui().ban;
    EXPECT_EQ(QStringList({programBan->itemText(0), programBan->itemText(1)}), (QStringList{"Yes", "No"}));
    EXPECT_EQ(programBan->count(), 2);
    EXPECT_EQ(k.expiration->date(), QDate::currentDate());

    // The table's pixels are each column's least width; a caption or value that needs more widens it.
    auto atLeast = [](const QTreeWidget* tree, const QList<int>& table) {
        QList<int> out;
        for (int i = 0; i < tree->columnCount(); ++i)
            out << qMin(tree->columnWidth(i), table.value(i));
        return out == table;
    };
    EXPECT_TRUE(atLeast(k.keys, {204, 42, 56, 43, 52, 90, 59}));
    EXPECT_TRUE(atLeast(k.ips, {80, 90, 140}));
    EXPECT_TRUE(atLeast(windows.banEditor().ui().ips, {89, 92, 55, 82, 82}));
    EXPECT_TRUE(atLeast(windows.overuse().ui().results, {95, 185, 40}));
    EXPECT_TRUE(atLeast(windows.viewBackup().ui().users, {100, 110, 80, 80, 100, 100, 100, 70, 100, 60}));
    EXPECT_EQ(windows.overuse().ui().minimum->value(), 5);
}

// Fills and enables parts of the main window and opens two windows, so the reset must undo each of
// these.
TEST_F(ShellTest, LoggedOutResetEmptiesAndDisablesTheMainWindow)
{
    MainWindow& main = windows.main();
    main.programFrame().ui().programs->addItem(QStringLiteral("Program"));
    main.userList().setNames({QStringLiteral("Ada")});
    main.setProgramControlsEnabled(true);
    main.setUserControlsEnabled(true);
    main.setKeyControlsEnabled(true);
    main.setConnected(true);
    windows.userCopied().ui().email->setText(QStringLiteral("a@example.org"));
    windows.rules().show(windows.userCopied());
    windows.rules().show(windows.overuse());

    // Every status text reads "Please login.", the connection shows "No", lists are emptied,
    // controls disabled, the new-program field goes back to its hint and both windows are hidden,
    // with the copied email cleared.
    windows.resetToLoggedOut();

    EXPECT_FALSE(main.isEnabled());
    EXPECT_EQ(main.status(), QStringLiteral("Please login."));
    EXPECT_EQ(main.serverMessage(), QStringLiteral("Please login."));
    EXPECT_EQ(main.serverName(), QStringLiteral("Please login."));
    EXPECT_EQ(main.serverInfo().connected->text(), QStringLiteral("No"));
    EXPECT_EQ(main.programFrame().ui().programs->count(), 0);
    EXPECT_TRUE(main.userList().names().isEmpty());
    EXPECT_FALSE(main.programFrame().ui().settings->isEnabled());
    EXPECT_FALSE(main.userList().ui().keyOveruse->isEnabled());
    EXPECT_FALSE(main.userList().ui().search->isEnabled());
    EXPECT_FALSE(main.userList().ui().add->isEnabled());
    EXPECT_FALSE(main.userForm().ui().notesEdit->isEnabled());
    EXPECT_FALSE(main.regKeys().ui().addKey->isEnabled());
    EXPECT_FALSE(main.regKeys().ui().openBanEditor->isEnabled());
    EXPECT_FALSE(main.programFrame().ui().add->isEnabled());
    EXPECT_TRUE(main.programFrame().ui().newProgram->isPlaceholder());
    EXPECT_TRUE(windows.userCopied().isHidden());
    EXPECT_TRUE(windows.userCopied().ui().email->text().isEmpty());
    EXPECT_TRUE(windows.overuse().isHidden());
}

// The record lists are read across columns: the key list, both IP lists and the overuse results draw
// lines between their cells, in the palette's grid colour. Checked on the rendered pixels.
TEST_F(ShellTest, RecordListsDrawGridLines)
{
    for (QTreeWidget* list : {windows.main().regKeys().ui().keys, windows.main().regKeys().ui().ips,
                              windows.banEditor().ui().ips, windows.overuse().ui().results}) {
        // Two rows of empty cells give a cell to the right of and below the first cell; the resize
        // and doItemsLayout lay the list out so visualRect is valid before the grab.
        const QStringList cells(list->columnCount(), QString());
        list->addTopLevelItems({new QTreeWidgetItem(cells), new QTreeWidgetItem(cells)});
        list->resize(600, 200);
        list->doItemsLayout();
        const QImage image = list->viewport()->grab().toImage();
        const QRect first = list->visualRect(list->model()->index(0, 0));
        ASSERT_FALSE(first.isEmpty()) << list->objectName().toStdString();
        // The grid colour comes from the list's own palette; the pixel on the right edge of cell
        // (0, 0) at mid-height and on its bottom edge at mid-width must both be that colour.
        const QRgb grid = gridColour(list->palette()).rgb();
        EXPECT_EQ(image.pixel(first.right(), first.center().y()), grid)
            << list->objectName().toStdString() << ": between the first two cells";
        EXPECT_EQ(image.pixel(first.center().x(), first.bottom()), grid)
            << list->objectName().toStdString() << ": between the first two rows";
        // Removes the added rows, so the list is left empty again.
        list->clear();
    }
}

} // namespace
} // namespace nolt::test
