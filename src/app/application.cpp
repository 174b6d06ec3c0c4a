/*
 * Builds the program's object graph: a Windows registry, a shell controller, and one controller
 * per feature. Each feature controller gets the Console and a frame struct, assembled here from
 * the registry's panels, windows, menu items and rules. The frame helpers run inside the member
 * initialiser list, so m_windows must exist before them; its declaration ahead of the controllers
 * guarantees that. The constructor body then adds the cross-feature connections, registers the
 * wait window with the console's transport, and forwards the shell's and account's endProgram
 * signals. The destructor unregisters the wait window from the transport before any member is
 * destroyed.
 */
#include "app/application.h"

#include "account/account_controller.h"
#include "activity/activity_controller.h"
#include "app/main_window.h"
#include "app/shell_controller.h"
#include "app/windows.h"
#include "backup/backup_controller.h"
#include "catalogue/catalogue_controller.h"
#include "data/data_controller.h"
#include "keys/keys_controller.h"
#include "mail/mail_controller.h"
#include "service/transport.h"
#include "ui/console.h"
#include "ui/wait_window.h"

namespace nolt {

namespace {

// Each feature is handed its panels, its windows, the menu items it answers and the main window's services;
// none reaches into the registry for more.

AccountFrame accountFrame(Windows& w)
{
    const MainWindow::Menus& m = w.main().menus();
    // The resetToLoggedOut callback captures the Windows registry by reference, so the registry
    // must outlive the AccountController holding it. The declaration order in Application destroys
    // the controllers first.
    return {.login = w.login(),
            .changeServer = w.lazy().changeServer,
            .changePassword = w.lazy().changePassword,
            .loginItem = m.login,
            .changePasswordItem = m.changePassword,
            .deleteAccountItem = m.deleteAccount,
            .rules = w.rules(),
            .main = w.main(),
            .resetToLoggedOut = [&w] { w.resetToLoggedOut(); }};
}

CatalogueFrame catalogueFrame(Windows& w)
{
    MainWindow& main = w.main();
    return {.programFrame = main.programFrame(),
            .userList = main.userList(),
            .userForm = main.userForm(),
            .programSettings = w.lazy().programSettings,
            .userCopied = w.lazy().userCopied,
            .userNotes = w.lazy().userNotes,
            .keyNotes = w.lazy().keyNotes,
            .rules = w.rules(),
            .main = main};
}

KeysFrame keysFrame(Windows& w)
{
    return {.regKeys = w.main().regKeys(),
            .banEditor = w.lazy().banEditor,
            .overuse = w.lazy().overuse,
            .rules = w.rules(),
            .main = w.main()};
}

MailFrame mailFrame(Windows& w)
{
    return {.emailSender = w.lazy().emailSender,
            .emailTemplates = w.lazy().emailTemplates,
            .mailQueue = w.lazy().mailQueue,
            .mailQueueItem = w.main().menus().mailQueue,
            .rules = w.rules()};
}

BackupFrame backupFrame(Windows& w)
{
    const MainWindow::Menus& m = w.main().menus();
    return {.backupViewerItem = m.backupViewer,
            .downloadBackupItem = m.downloadBackup,
            .uploadBackupItem = m.uploadBackup,
            .viewBackup = w.lazy().viewBackup,
            .rules = w.rules(),
            .main = w.main()};
}

DataFrame dataFrame(Windows& w)
{
    const MainWindow::Menus& m = w.main().menus();
    return {.exportUsersItem = m.exportUsers,
            .importUsersItem = m.importUsers,
            .byteOrderMarkItem = m.byteOrderMark,
            .rules = w.rules(),
            .main = w.main()};
}

ActivityFrame activityFrame(Windows& w)
{
    const MainWindow::Menus& m = w.main().menus();
    return {.activityItem = m.activity,
            .expiringItem = m.expiringKeys,
            .activity = w.lazy().activity,
            .expiring = w.lazy().expiring,
            .rules = w.rules(),
            .main = w.main()};
}

} // namespace

Application::Application(Console& console, QObject* parent)
    : QObject(parent), m_console(console), m_windows(std::make_unique<Windows>()),
      m_shell(std::make_unique<ShellController>(console, *m_windows)),
      m_account(std::make_unique<AccountController>(console, accountFrame(*m_windows))),
      m_catalogue(std::make_unique<CatalogueController>(console, catalogueFrame(*m_windows))),
      m_keys(std::make_unique<KeysController>(console, keysFrame(*m_windows))),
      m_mail(std::make_unique<MailController>(console, mailFrame(*m_windows))),
      m_backup(std::make_unique<BackupController>(console, backupFrame(*m_windows))),
      m_data(std::make_unique<DataController>(console, dataFrame(*m_windows))),
      m_activity(std::make_unique<ActivityController>(console, activityFrame(*m_windows)))
{
    // The wiring below runs after every controller exists, because it connects main-window signals
    // to controller slots.
    MainWindow& main = m_windows->main();
    // The user list's "Email" and "Key Overuse" buttons open windows of other features than the list's own.
    connect(&main, &MainWindow::emailClicked, m_mail.get(), &MailController::openComposerForAll);
    connect(&main, &MainWindow::keyOveruseClicked, m_keys.get(), &KeysController::openOveruseSearch);
    // The wait window is owned by m_wait and handed to the transport as a plain pointer; the
    // destructor clears that pointer while m_wait is still alive.
    m_wait = std::make_unique<WaitWindow>(&main);
    console.transport().setWait(m_wait.get());
    // Both the shell and the account controller end the program through this one signal; main
    // connects it to the event loop's exit with code 0.
    connect(m_shell.get(), &ShellController::endProgram, this, &Application::endProgram);
    connect(m_account.get(), &AccountController::endProgram, this, &Application::endProgram);
}

Application::~Application()
{
    // Runs in the destructor body, before members are destroyed, so the transport drops its
    // pointer while the wait window still exists.
    m_console.transport().setWait(nullptr);
}

void Application::start()
{
    // The main window is shown first, then the account controller shows the login window.
    m_windows->main().show();
    m_account->showLoginWindow();
}

} // namespace nolt
