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

Application::Application(Console& console, QObject* parent)
    : QObject(parent), m_console(console), m_windows(std::make_unique<Windows>()),
      m_shell(std::make_unique<ShellController>(console, *m_windows)),
      m_account(std::make_unique<AccountController>(console, *m_windows)),
      m_catalogue(std::make_unique<CatalogueController>(console, *m_windows)),
      m_keys(std::make_unique<KeysController>(console, *m_windows)),
      m_mail(std::make_unique<MailController>(console, *m_windows)),
      m_backup(std::make_unique<BackupController>(console, *m_windows)),
      m_data(std::make_unique<DataController>(console, *m_windows)),
      m_activity(std::make_unique<ActivityController>(
          console, ActivityFrame{m_windows->main().menus().activity, m_windows->main().menus().expiringKeys,
                                 m_windows->lazy().activity, m_windows->lazy().expiring, m_windows->rules(),
                                 m_windows->main()}))
{
    m_wait = std::make_unique<WaitWindow>(&m_windows->main());
    console.transport().setWait(m_wait.get());
    connect(m_shell.get(), &ShellController::endProgram, this, &Application::endProgram);
    connect(m_account.get(), &AccountController::endProgram, this, &Application::endProgram);
}

Application::~Application()
{
    m_console.transport().setWait(nullptr);
}

void Application::start()
{
    m_windows->main().show();
    m_account->showLoginWindow();
}

} // namespace nolt
