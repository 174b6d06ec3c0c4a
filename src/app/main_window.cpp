/*
 * Lays out and drives the main window. The left column holds the program frame and the user list.
 * The right column holds the server-information strip and a tab widget with the user-form and
 * reg-keys panels passed in through Panels. Menu actions are kept in m_menus so other parts can
 * connect to them. The window's size is fixed from its layout. Setters and enable helpers change
 * texts and control states without callers touching widgets, and resetToLoggedOut combines them to
 * return everything to the state before login. The close box and Quit only emit quitRequested.
 */
#include "app/main_window.h"

#include "catalogue/program_frame.h"
#include "catalogue/user_form_tab.h"
#include "catalogue/user_list_panel.h"
#include "common/session.h"
#include "keys/reg_keys_tab.h"
#include "ui/list_selection.h"
#include "ui/placeholder_field.h"
#include "ui/secondary_window.h"
#include "ui/widget_factory.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace nolt {

namespace {

// Each label starts as "Loading..." until a setter replaces it. The Ignored horizontal policy and
// a minimum width of 1 let the layout make the label narrower than its text, so long text is
// clipped instead.
QLabel* infoText(const QString& objectName)
{
    auto* label = new QLabel(QStringLiteral("Loading..."));
    label->setObjectName(objectName);
    // What does not fit is cut off rather than widening the frame.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setMinimumWidth(1);
    return label;
}

} // namespace

// CustomizeWindowHint plus an explicit list of hints leaves out the maximize button, which suits
// the fixed size that fitToLayout sets.
MainWindow::MainWindow(const Panels& panels, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(programTitle());

    m_programFrame = panels.programFrame;
    m_userList = panels.userList;
    m_userForm = panels.userForm;
    m_regKeys = panels.regKeys;
    // The user list's Email and Key Overuse clicks are re-emitted as this window's own signals;
    // Application connects them to the mail and keys controllers.
    connect(m_userList->ui().email, &QPushButton::clicked, this, &MainWindow::emailClicked);
    connect(m_userList->ui().keyOveruse, &QPushButton::clicked, this, &MainWindow::keyOveruseClicked);
    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("userTabs"));
    m_tabs->addTab(m_userForm, QStringLiteral("&User Information"));
    m_tabs->addTab(m_regKeys, QStringLiteral("Re&g Keys"));

    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    left->addWidget(m_programFrame);
    // Stretch 1 gives the user list the left column's spare height, while the program frame keeps
    // its natural height.
    left->addWidget(m_userList, 1);
    auto* leftColumn = new QWidget;
    leftColumn->setLayout(left);
    compact(*left, 0, 2);

    auto* right = new QVBoxLayout;
    compact(*right, 0, 2);
    right->addWidget(buildServerInfo());
    // Stretch 1 gives the tabs whatever height the server-information strip leaves.
    right->addWidget(framed(QStringLiteral("User Information"), m_tabs), 1);

    auto* central = new QWidget;
    central->setObjectName(QStringLiteral("mainClientArea"));
    auto* layout = new QHBoxLayout(central);
    compact(*layout, 4, 4);
    layout->addWidget(leftColumn);
    layout->addLayout(right, 1);
    setCentralWidget(central);

    buildMenus();
    // Runs last, after the menus exist, because the fixed window height includes the menu bar's
    // size hint.
    fitToLayout();
}

void MainWindow::fitToLayout()
{
    // The client area has the table's size, or more where a text needs it; the menu bar sits above it, as
    // a window frame's would.
    const QSize client = fittedClientSize(*centralWidget(), kClientSize);
    // Both sizes are fixed. If fittedClientSize returns 800 x 500 and the menu bar's hint is 24
    // pixels high, the central widget is fixed at 800 x 500 and the window at 800 x 524.
    centralWidget()->setFixedSize(client);
    setFixedSize(client.width(), client.height() + menuBar()->sizeHint().height());
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // changeEvent can arrive during construction, before setCentralWidget. Until a central widget
    // exists, nothing is passed to m_refit.
    if (centralWidget())
        m_refit.changed(*event);
}

void MainWindow::buildMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    m_menus.login = file->addAction(QStringLiteral("&Login"));
    file->addSeparator();
    m_menus.quit = file->addAction(QStringLiteral("&Quit"));

    QMenu* account = menuBar()->addMenu(QStringLiteral("&Account"));
    m_menus.changePassword = account->addAction(QStringLiteral("&Change Password"));
    m_menus.deleteAccount = account->addAction(QStringLiteral("&Delete Account"));
    account->addSeparator();
    m_menus.backups = account->addMenu(QStringLiteral("&Backups"));
    m_menus.backupViewer = m_menus.backups->addAction(QStringLiteral("Backup &Viewer"));
    m_menus.downloadBackup = m_menus.backups->addAction(QStringLiteral("&Download Backup"));
    m_menus.uploadBackup = m_menus.backups->addAction(QStringLiteral("&Upload Backup"));

    // Every letter of "Program" is taken by a control of the main window: the menu is reached with F10.
    m_menus.program = menuBar()->addMenu(QStringLiteral("Program"));
    m_menus.program->setObjectName(QStringLiteral("programMenu"));
    m_menus.activity = m_menus.program->addAction(QStringLiteral("&Activity..."));
    m_menus.expiringKeys = m_menus.program->addAction(QStringLiteral("&Expiring Keys..."));
    m_menus.program->addSeparator();
    m_menus.mailQueue = m_menus.program->addAction(QStringLiteral("&Mail Queue..."));

    m_menus.data = menuBar()->addMenu(QStringLiteral("&Data"));
    m_menus.data->setObjectName(QStringLiteral("dataMenu"));
    m_menus.exportUsers = m_menus.data->addAction(QStringLiteral("&Export Users and Keys..."));
    m_menus.importUsers = m_menus.data->addAction(QStringLiteral("&Import Users and Keys..."));
    m_menus.data->addSeparator();
    m_menus.byteOrderMark = m_menus.data->addAction(QStringLiteral("Byte-Order &Mark in Exported Files"));
    // Checkable, so the item carries an on/off state; it starts unchecked, as a new QAction does.
    m_menus.byteOrderMark->setCheckable(true);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    m_menus.website = help->addAction(QStringLiteral("&Website"));
    m_menus.integration = help->addAction(QStringLiteral("&Integration\u2026"));
    help->addSeparator();
    m_menus.about = help->addAction(QStringLiteral("&About"));

    m_menus.quit->setShortcuts(standardKeys(QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q)));
    // Quit and the close box both lead to quitRequested, so one handler decides whether the
    // program ends.
    connect(m_menus.quit, &QAction::triggered, this, &MainWindow::quitRequested);
}

QWidget* MainWindow::buildServerInfo()
{
    m_server.message = infoText(QStringLiteral("serverMessage"));
    m_server.readAll = link(QStringLiteral("Read All"), QStringLiteral("serverReadAll"));
    m_server.connected = infoText(QStringLiteral("connectedText"));
    // Starts at "No" rather than "Loading..."; setConnected later writes "Yes" or "No".
    m_server.connected->setText(QStringLiteral("No"));
    m_server.serverName = infoText(QStringLiteral("serverNameText"));
    // QLabel has no double-click signal, so this window filters the label's events and raises
    // serverNameDoubleClicked itself in eventFilter.
    m_server.serverName->installEventFilter(this);
    m_server.status = infoText(QStringLiteral("statusText"));
    connect(m_server.readAll, &QLabel::linkActivated, this, &MainWindow::readAllClicked);
    // The status is the one text here that no other place shows again: a long one (an export's counts)
    // wraps onto a second line kept for it, rather than widening the window. A greeting and a short server
    // name show whole; a longer message or name is cut, as these one-line texts are meant to be ("Read All"
    // and a double click show them whole).
    m_server.status->setWordWrap(true);
    m_server.status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    keepRoomFor(*m_server.status, QStringLiteral("Program Settings Saved."), 2);
    keepRoomFor(*m_server.serverName, QStringLiteral("Nolt Server"));
    keepRoomFor(*m_server.message, QStringLiteral("Welcome to the Nolt server."));

    auto* message = new QHBoxLayout;
    message->addWidget(m_server.message, 1);
    message->addWidget(m_server.readAll);

    auto* info = new QHBoxLayout;
    // The stretch factors 5, 1, 3 and 3 share the strip's width. For example, with 1200 free
    // pixels, before spacing and minimum sizes, the message gets about 500, Connected 100, and
    // Server Name and Status about 300 each.
    info->addWidget(framed(QStringLiteral("Server Message"), message), 5);
    info->addWidget(framed(QStringLiteral("Connected"), m_server.connected), 1);
    info->addWidget(framed(QStringLiteral("Server Name"), m_server.serverName), 3);
    info->addWidget(framed(QStringLiteral("Status"), m_server.status), 3);
    return framed(QStringLiteral("Server Information"), info, QStringLiteral("serverInformation"));
}

void MainWindow::setStatus(const QString& text)
{
    m_server.status->setText(text);
}

QString MainWindow::status() const
{
    return m_server.status->text();
}

void MainWindow::setServerMessage(const QString& message)
{
    // The raw text, line breaks included, is kept in m_serverMessage; only the label shows a
    // one-line form. Each CR and each LF becomes a space, so "Hi\r\nthere" shows as "Hi  there"
    // with two spaces.
    m_serverMessage = message;
    QString line = message;
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    m_server.message->setText(line);
}

void MainWindow::setServerName(const QString& name)
{
    m_server.serverName->setText(name);
}

QString MainWindow::serverName() const
{
    return m_server.serverName->text();
}

void MainWindow::setConnected(bool connected)
{
    m_server.connected->setText(connected ? QStringLiteral("Yes") : QStringLiteral("No"));
}

void MainWindow::showPanel(QWidget& panel)
{
    // Expects one of the two tab pages; panelShown compares that same current widget by address.
    m_tabs->setCurrentWidget(&panel);
}

bool MainWindow::panelShown(const QWidget& panel) const
{
    return m_tabs->currentWidget() == &panel;
}

void MainWindow::setProgramControlsEnabled(bool enabled)
{
    const ProgramFrame::Controls& p = m_programFrame->ui();
    // The casts give the initializer list one element type, QWidget*, so controls of different
    // classes can be walked in one loop.
    for (QWidget* w :
         {static_cast<QWidget*>(p.settings), static_cast<QWidget*>(p.rename), static_cast<QWidget*>(p.remove),
          static_cast<QWidget*>(m_userList->ui().email), static_cast<QWidget*>(m_userList->ui().keyOveruse)})
        w->setEnabled(enabled);
    // The Program menu's Activity and Expiring Keys items follow the same switch as the program
    // buttons; Mail Queue is left untouched.
    m_menus.activity->setEnabled(enabled);
    m_menus.expiringKeys->setEnabled(enabled);
}

void MainWindow::setSearchFieldEnabled(bool enabled)
{
    m_userList->ui().search->setEnabled(enabled);
}

void MainWindow::setAddUserEnabled(bool enabled)
{
    m_userList->ui().add->setEnabled(enabled);
}

void MainWindow::setUserControlsEnabled(bool enabled)
{
    const UserFormTab::Controls& u = m_userForm->ui();
    // The list's Remove button and the reg-keys tab's Add Key button go with the user form's
    // controls, so all of them turn on and off together.
    for (QWidget* w : {static_cast<QWidget*>(m_userList->ui().remove), static_cast<QWidget*>(u.save),
                       static_cast<QWidget*>(u.options), static_cast<QWidget*>(u.notesEdit),
                       static_cast<QWidget*>(u.ban), static_cast<QWidget*>(m_regKeys->ui().addKey)})
        w->setEnabled(enabled);
}

void MainWindow::setKeyControlsEnabled(bool enabled)
{
    const RegKeysTab::Controls& k = m_regKeys->ui();
    for (QWidget* w :
         {static_cast<QWidget*>(k.remove), static_cast<QWidget*>(k.save), static_cast<QWidget*>(k.ban),
          static_cast<QWidget*>(k.useAmount), static_cast<QWidget*>(k.expires),
          static_cast<QWidget*>(k.expiration), static_cast<QWidget*>(k.openBanEditor)})
        w->setEnabled(enabled);
}

// Resets each key editor to a default: no selected key or IPs, the first entry of the ban and
// use-amount combos, and expiry off with today's date. It then disables the key controls.
void MainWindow::clearKeyDetails()
{
    const RegKeysTab::Controls& k = m_regKeys->ui();
    k.selectedKey->clear();
    k.firstIp->clear();
    k.ips->clear();
    k.ban->setCurrentIndex(0);
    k.useAmount->setCurrentIndex(0);
    k.expires->setChecked(false);
    k.expiration->setDate(QDate::currentDate());
    setKeyControlsEnabled(false);
}

void MainWindow::clearUserRecord()
{
    // Every editor, shown or not, and the record a save compares with: a save after a failed load must not
    // compare with the user shown before.
    m_userForm->setValues({});
    const UserFormTab::Controls& u = m_userForm->ui();
    u.notesText->clear();
    u.notesEditor->clear();
    m_userForm->setNotesEditing(false);
    {
        // Nothing to load for a list that is being emptied.
        const QSignalBlocker block(m_regKeys->ui().keys);
        m_regKeys->ui().keys->clear();
    }
    m_regKeys->ui().newKey->clear();
    m_userList->ui().loadedUser->clear();
    clearKeyDetails();
    setUserControlsEnabled(false);
}

void MainWindow::resetToLoggedOut()
{
    // The whole window is disabled first. The per-control disables below still matter, because a
    // child disabled on its own stays disabled when the window is enabled again.
    setEnabled(false);
    setProgramControlsEnabled(false);
    setSearchFieldEnabled(false);
    setAddUserEnabled(false);
    m_programFrame->ui().newProgram->reset();
    m_userList->ui().search->reset();
    m_programFrame->ui().programs->clear();
    selectUserSilently(*m_userList->ui().users, -1);
    m_userList->setNames({});
    clearUserRecord();
    // The same prompt fills the status, the server message and the server name until a login
    // replaces them; setServerMessage also stores it as the raw message.
    const QString please = QStringLiteral("Please login.");
    setStatus(please);
    setServerMessage(please);
    setServerName(please);
    setConnected(false);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Ending the program is the answer to the quit question, never the close box itself.
    event->ignore();
    emit quitRequested();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Only double clicks on the server-name label raise the signal. Every event, that one
    // included, still goes on to the base filter, whose result is returned.
    if (watched == m_server.serverName && event->type() == QEvent::MouseButtonDblClick)
        emit serverNameDoubleClicked();
    return QMainWindow::eventFilter(watched, event);
}

} // namespace nolt
