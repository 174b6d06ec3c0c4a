/*
 * Builds every window once, each owned through a unique_ptr, and registers the secondary windows
 * with WindowRules along with the window each one disables while shown. The rules object is built
 * last in member order because it takes the already-built main window. Logging out hides the
 * windows that stay usable beside the main one and resets the main window.
 */
#include "shell/windows.h"

#include "account/change_password_window.h"
#include "account/change_server_window.h"
#include "account/login_window.h"
#include "backup/view_backup_window.h"
#include "catalogue/notes_window.h"
#include "catalogue/program_settings_window.h"
#include "catalogue/user_copied_window.h"
#include "keys/ban_editor_window.h"
#include "keys/overuse_window.h"
#include "mail/email_sender_window.h"
#include "mail/email_templates_window.h"
#include "shell/about_window.h"
#include "shell/main_window.h"
#include "shell/window_rules.h"

namespace nolt {

// The secondary windows are top-level widgets with no QObject parent: disabling the main window must not
// disable them along with it. Windows owns them instead.
Windows::Windows()
    : m_main(std::make_unique<MainWindow>()), m_login(std::make_unique<LoginWindow>()),
      m_userCopied(std::make_unique<UserCopiedWindow>()), m_banEditor(std::make_unique<BanEditorWindow>()),
      m_emailSender(std::make_unique<EmailSenderWindow>()),
      m_emailTemplates(std::make_unique<EmailTemplatesWindow>()), m_about(std::make_unique<AboutWindow>()),
      m_userNotes(
          std::make_unique<NotesWindow>(QStringLiteral("User's Notes"), QStringLiteral("userNotesWindow"))),
      m_keyNotes(
          std::make_unique<NotesWindow>(QStringLiteral("Key's Notes"), QStringLiteral("keyNotesWindow"))),
      m_changePassword(std::make_unique<ChangePasswordWindow>()),
      m_overuse(std::make_unique<OveruseWindow>()), m_changeServer(std::make_unique<ChangeServerWindow>()),
      m_programSettings(std::make_unique<ProgramSettingsWindow>()),
      m_viewBackup(std::make_unique<ViewBackupWindow>()), m_rules(std::make_unique<WindowRules>(*m_main))
{
    // The main window is centred once here; the secondary windows are placed by WindowRules when
    // they are shown.
    WindowRules::centreOnScreen(*m_main);
    MainWindow* main = m_main.get();
    // The second argument is the window that is disabled while this one shows; nullptr leaves
    // every window usable.
    m_rules->add(*m_login, main);
    m_rules->add(*m_userCopied, nullptr);
    m_rules->add(*m_banEditor, main);
    m_rules->add(*m_emailSender, main);
    // The templates window disables the email sender rather than the main window, which the sender
    // already disables while it is shown.
    m_rules->add(*m_emailTemplates, m_emailSender.get());
    m_rules->add(*m_about, main);
    m_rules->add(*m_userNotes, main);
    m_rules->add(*m_keyNotes, main);
    m_rules->add(*m_changePassword, main);
    m_rules->add(*m_overuse, nullptr, WindowRules::Placement::CentreOnScreen, WindowRules::Ownership::Free);
    // The change-server window is registered with the login window as its parent, so it disables
    // the login window.
    m_rules->add(*m_changeServer, m_login.get());
    m_rules->add(*m_programSettings, main);
    m_rules->add(*m_viewBackup, main);
}

Windows::~Windows() = default;

QList<SecondaryWindow*> Windows::secondary() const
{
    // Windows not listed here are left out of anything that goes through secondary().
    return {m_login.get(),          m_userCopied.get(), m_banEditor.get(),    m_emailSender.get(),
            m_emailTemplates.get(), m_about.get(),      m_userNotes.get(),    m_keyNotes.get(),
            m_changePassword.get(), m_overuse.get(),    m_changeServer.get(), m_programSettings.get(),
            m_viewBackup.get()};
}

void Windows::resetToLoggedOut()
{
    m_rules->hide(*m_userCopied);
    // Emptied as well as hidden, so the next session does not show the old user's values.
    m_userCopied->clearFields();
    // The overuse search stays usable beside the main window; logged out, it must not send with the old
    // session's credentials.
    m_rules->hide(*m_overuse);
    m_main->resetToLoggedOut();
}

} // namespace nolt
