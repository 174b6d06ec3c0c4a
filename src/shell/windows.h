#pragma once

#include <QList>

#include <memory>

namespace nolt {

class AboutWindow;
class BanEditorWindow;
class ChangePasswordWindow;
class ChangeServerWindow;
class EmailSenderWindow;
class EmailTemplatesWindow;
class LoginWindow;
class MainWindow;
class NotesWindow;
class OveruseWindow;
class ProgramSettingsWindow;
class SecondaryWindow;
class UserCopiedWindow;
class ViewBackupWindow;
class WindowRules;

// Every window of the program, built once at start-up and hidden, with the rules that open and close them.
// Controllers are given this aggregate (with the Console) to reach the windows they drive.
class Windows final
{
public:
    Windows();
    ~Windows();
    Windows(const Windows&) = delete;
    Windows& operator=(const Windows&) = delete;

    MainWindow& main() const { return *m_main; }
    LoginWindow& login() const { return *m_login; }
    UserCopiedWindow& userCopied() const { return *m_userCopied; }
    BanEditorWindow& banEditor() const { return *m_banEditor; }
    EmailSenderWindow& emailSender() const { return *m_emailSender; }
    EmailTemplatesWindow& emailTemplates() const { return *m_emailTemplates; }
    AboutWindow& about() const { return *m_about; }
    NotesWindow& userNotes() const { return *m_userNotes; }
    NotesWindow& keyNotes() const { return *m_keyNotes; }
    ChangePasswordWindow& changePassword() const { return *m_changePassword; }
    OveruseWindow& overuse() const { return *m_overuse; }
    ChangeServerWindow& changeServer() const { return *m_changeServer; }
    ProgramSettingsWindow& programSettings() const { return *m_programSettings; }
    ViewBackupWindow& viewBackup() const { return *m_viewBackup; }
    WindowRules& rules() const { return *m_rules; }

    // All secondary windows, in the order of the window table.
    QList<SecondaryWindow*> secondary() const;

    // The logged-out look of the main window, with the copied-information window hidden and emptied.
    void resetToLoggedOut();

private:
    std::unique_ptr<MainWindow> m_main;
    std::unique_ptr<LoginWindow> m_login;
    std::unique_ptr<UserCopiedWindow> m_userCopied;
    std::unique_ptr<BanEditorWindow> m_banEditor;
    std::unique_ptr<EmailSenderWindow> m_emailSender;
    std::unique_ptr<EmailTemplatesWindow> m_emailTemplates;
    std::unique_ptr<AboutWindow> m_about;
    std::unique_ptr<NotesWindow> m_userNotes;
    std::unique_ptr<NotesWindow> m_keyNotes;
    std::unique_ptr<ChangePasswordWindow> m_changePassword;
    std::unique_ptr<OveruseWindow> m_overuse;
    std::unique_ptr<ChangeServerWindow> m_changeServer;
    std::unique_ptr<ProgramSettingsWindow> m_programSettings;
    std::unique_ptr<ViewBackupWindow> m_viewBackup;
    std::unique_ptr<WindowRules> m_rules;
};

} // namespace nolt
