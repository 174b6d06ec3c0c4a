#include "account/account_controller.h"

#include "shell/console.h"
#include "shell/window_rules.h"
#include "shell/windows.h"
#include "account/login_window.h"

namespace nolt {

AccountController::AccountController(Console& console, Windows& windows, QObject* parent)
    : QObject(parent), m_console(console), m_windows(windows)
{
}

void AccountController::showLoginWindow()
{
    m_windows.resetToLoggedOut();
    m_windows.rules().show(m_windows.login());
}

} // namespace nolt
