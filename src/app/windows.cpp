/*
 * Builds the main and login windows at once and gives each lazy window a maker that, on first use,
 * creates the window and registers it with WindowRules, with a parent, placement and ownership. A
 * parent is given as a function called at build time. So a window whose parent is another lazy
 * window, such as the email templates inside the email sender, builds that parent first. The
 * destructor frees the lazy windows in an explicit order. secondary() builds every window.
 * resetToLoggedOut() touches only the windows already built.
 */
#include "app/windows.h"

#include "account/change_password_window.h"
#include "account/change_server_window.h"
#include "account/login_window.h"
#include "activity/activity_window.h"
#include "activity/expiring_window.h"
#include "app/about_window.h"
#include "app/main_window.h"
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
#include "mail/mail_queue_window.h"
#include "ui/window_rules.h"

namespace nolt {

namespace {

// args are copied into the closure, so they stay alive until the window is built. rules is
// captured by reference, so the maker may run only while that WindowRules exists.
template <typename W, typename... Args>
void makeWith(LazyWindow<W>& slot, WindowRules& rules, std::function<QWidget*()> parent,
              WindowRules::Placement placement, WindowRules::Ownership ownership, Args... args)
{
    slot.setMaker([&rules, parent = std::move(parent), placement, ownership, args...] {
        auto window = std::make_unique<W>(args...);
        // An empty parent function registers the window with no parent.
        rules.add(*window, parent ? parent() : nullptr, placement, ownership);
        return window;
    });
}

// Plain new: MainWindow takes the panels over, so nothing here deletes them.
MainWindow::Panels featurePanels()
{
    return {new ProgramFrame, new UserListPanel, new UserFormTab, new RegKeysTab};
}

} // namespace

// The secondary windows are top-level widgets with no QObject parent: disabling the main window must not
// disable them along with it. Windows owns them instead.
Windows::Windows()
    : m_main(std::make_unique<MainWindow>(featurePanels())), m_login(std::make_unique<LoginWindow>()),
      m_rules(std::make_unique<WindowRules>(*m_main))
{
    WindowRules::centreOnScreen(*m_main);
    // The login window uses the default placement and ownership, with the main window as its
    // parent.
    m_rules->add(*m_login, m_main.get());

    using Placement = WindowRules::Placement;
    using Ownership = WindowRules::Ownership;
    WindowRules& r = *m_rules;
    // A function rather than the pointer itself, so the parent is read when the window is built.
    const auto main = [this]() -> QWidget* { return m_main.get(); };
    // Every window registered through this helper is centred on its owner and owned. The overuse
    // window is the only one made another way.
    const auto owned = [&](auto& slot, std::function<QWidget*()> parent, auto... args) {
        makeWith(slot, r, std::move(parent), Placement::CentreOnOwner, Ownership::Owned, args...);
    };
    // A null parent function: the copied-information window is built with no parent.
    owned(m_lazy.userCopied, nullptr);
    owned(m_lazy.banEditor, main);
    owned(m_lazy.emailSender, main);
    // Asking for emailTemplates therefore builds emailSender first if it does not exist yet.
    owned(m_lazy.emailTemplates, [this]() -> QWidget* { return &emailSender(); });
    owned(m_lazy.about, main);
    // Both notes windows are NotesWindow. Only the title and object name passed here tell them
    // apart.
    owned(m_lazy.userNotes, main, QStringLiteral("User's Notes"), QStringLiteral("userNotesWindow"));
    owned(m_lazy.keyNotes, main, QStringLiteral("Key's Notes"), QStringLiteral("keyNotesWindow"));
    owned(m_lazy.changePassword, main);
    // Centred on the screen, free and without a parent: the overuse search stays usable beside the
    // main window.
    makeWith(m_lazy.overuse, r, nullptr, Placement::CentreOnScreen, Ownership::Free);
    // Change Server belongs to the login window, not the main one.
    owned(m_lazy.changeServer, [this]() -> QWidget* { return m_login.get(); });
    owned(m_lazy.programSettings, main);
    owned(m_lazy.viewBackup, main);
    owned(m_lazy.activity, main);
    owned(m_lazy.expiring, main);
    owned(m_lazy.mailQueue, main);
}

// Resetting here, before any member is destroyed, removes every lazy window while m_rules and the
// main and login windows still exist.
Windows::~Windows()
{
    // A window goes before the window that owns it, as members would go in reverse order.
    m_lazy.mailQueue.reset();
    m_lazy.expiring.reset();
    m_lazy.activity.reset();
    m_lazy.viewBackup.reset();
    m_lazy.programSettings.reset();
    m_lazy.changeServer.reset();
    m_lazy.overuse.reset();
    m_lazy.changePassword.reset();
    m_lazy.keyNotes.reset();
    m_lazy.userNotes.reset();
    m_lazy.about.reset();
    // The templates window goes before the email sender, which is its owner.
    m_lazy.emailTemplates.reset();
    m_lazy.emailSender.reset();
    m_lazy.banEditor.reset();
    m_lazy.userCopied.reset();
}

// Each getter builds its window on the first call through the maker set up in the constructor,
// then returns the same window.
UserCopiedWindow& Windows::userCopied() const
{
    return m_lazy.userCopied.get();
}
BanEditorWindow& Windows::banEditor() const
{
    return m_lazy.banEditor.get();
}
EmailSenderWindow& Windows::emailSender() const
{
    return m_lazy.emailSender.get();
}
EmailTemplatesWindow& Windows::emailTemplates() const
{
    return m_lazy.emailTemplates.get();
}
AboutWindow& Windows::about() const
{
    return m_lazy.about.get();
}
NotesWindow& Windows::userNotes() const
{
    return m_lazy.userNotes.get();
}
NotesWindow& Windows::keyNotes() const
{
    return m_lazy.keyNotes.get();
}
ChangePasswordWindow& Windows::changePassword() const
{
    return m_lazy.changePassword.get();
}
OveruseWindow& Windows::overuse() const
{
    return m_lazy.overuse.get();
}
ChangeServerWindow& Windows::changeServer() const
{
    return m_lazy.changeServer.get();
}
ProgramSettingsWindow& Windows::programSettings() const
{
    return m_lazy.programSettings.get();
}
ViewBackupWindow& Windows::viewBackup() const
{
    return m_lazy.viewBackup.get();
}

MailQueueWindow& Windows::mailQueue() const
{
    return m_lazy.mailQueue.get();
}

ActivityWindow& Windows::activity() const
{
    return m_lazy.activity.get();
}
ExpiringWindow& Windows::expiring() const
{
    return m_lazy.expiring.get();
}

// The login window comes first, then every lazy window. Calling this builds any that were not
// built yet.
QList<SecondaryWindow*> Windows::secondary() const
{
    return {m_login.get(),     &userCopied(), &banEditor(),    &emailSender(),
            &emailTemplates(), &about(),      &userNotes(),    &keyNotes(),
            &changePassword(), &overuse(),    &changeServer(), &programSettings(),
            &viewBackup(),     &activity(),   &expiring(),     &mailQueue()};
}

void Windows::resetToLoggedOut()
{
    // A window never built has nothing to hide or empty.
    if (UserCopiedWindow* copied = m_lazy.userCopied.ifBuilt()) {
        m_rules->hide(*copied);
        // The fields are emptied as well as hidden, so a later showing does not carry the old
        // session's copied data.
        copied->clearFields();
    }
    // The overuse search stays usable beside the main window; logged out, it must not send with the old
    // session's credentials.
    if (OveruseWindow* overuse = m_lazy.overuse.ifBuilt())
        m_rules->hide(*overuse);
    // The activity and expiring windows are only hidden, not emptied.
    if (ActivityWindow* activity = m_lazy.activity.ifBuilt())
        m_rules->hide(*activity);
    if (ExpiringWindow* expiring = m_lazy.expiring.ifBuilt())
        m_rules->hide(*expiring);
    // The main window's reset comes last, after the secondary windows are hidden.
    m_main->resetToLoggedOut();
}

} // namespace nolt
