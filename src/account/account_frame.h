#pragma once

#include "ui/lazy_window.h"

#include <functional>

class QAction;

namespace nolt {

class ChangePasswordWindow;
class ChangeServerWindow;
class LoginWindow;
class MainFrame;
class WindowRules;

// What the account feature is handed by the composition root: its windows (the login window exists from
// the start, the others are built on first use), the File and Account menu items it answers, the rules
// windows are shown by, and the main window it enables after a login.
struct AccountFrame
{
    LoginWindow& login;
    LazyWindow<ChangeServerWindow>& changeServer;
    LazyWindow<ChangePasswordWindow>& changePassword;
    QAction* loginItem;
    QAction* changePasswordItem;
    QAction* deleteAccountItem;
    WindowRules& rules;
    MainFrame& main;
    // The logged-out look of every window: the main window emptied and disabled, and the windows that showed
    // the old session's data hidden.
    std::function<void()> resetToLoggedOut;
};

} // namespace nolt
