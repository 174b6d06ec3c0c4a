#pragma once

#include "ui/lazy_window.h"

#include <QList>

#include <memory>

namespace nolt {

class AboutWindow;
class ActivityWindow;
class BanEditorWindow;
class ChangePasswordWindow;
class ChangeServerWindow;
class EmailSenderWindow;
class EmailTemplatesWindow;
class ExpiringWindow;
class LoginWindow;
class MailQueueWindow;
class MainWindow;
class NotesWindow;
class OveruseWindow;
class ProgramSettingsWindow;
class SecondaryWindow;
class UserCopiedWindow;
class ViewBackupWindow;
class WindowRules;

// Every window of the program with the rules that open and close them. The main window (with the features'
// panels it lays out) and the login window are built at start-up; every other window is built, hidden, the
// first time it is asked for, and is then kept for the whole run. The application hands each feature the
// panels, windows (lazy().<window>, wired through whenBuilt()) and rules it drives.
class Windows final
{
public:
    struct Lazy
    {
        LazyWindow<UserCopiedWindow> userCopied;
        LazyWindow<BanEditorWindow> banEditor;
        LazyWindow<EmailSenderWindow> emailSender;
        LazyWindow<EmailTemplatesWindow> emailTemplates;
        LazyWindow<MailQueueWindow> mailQueue;
        LazyWindow<AboutWindow> about;
        LazyWindow<NotesWindow> userNotes;
        LazyWindow<NotesWindow> keyNotes;
        LazyWindow<ChangePasswordWindow> changePassword;
        LazyWindow<OveruseWindow> overuse;
        LazyWindow<ChangeServerWindow> changeServer;
        LazyWindow<ProgramSettingsWindow> programSettings;
        LazyWindow<ViewBackupWindow> viewBackup;
        LazyWindow<ActivityWindow> activity;
        LazyWindow<ExpiringWindow> expiring;
    };

    Windows();
    ~Windows();
    Windows(const Windows&) = delete;
    Windows& operator=(const Windows&) = delete;

    MainWindow& main() const { return *m_main; }
    LoginWindow& login() const { return *m_login; }
    // These build the window when it does not exist yet.
    UserCopiedWindow& userCopied() const;
    BanEditorWindow& banEditor() const;
    EmailSenderWindow& emailSender() const;
    EmailTemplatesWindow& emailTemplates() const;
    MailQueueWindow& mailQueue() const;
    AboutWindow& about() const;
    NotesWindow& userNotes() const;
    NotesWindow& keyNotes() const;
    ChangePasswordWindow& changePassword() const;
    OveruseWindow& overuse() const;
    ChangeServerWindow& changeServer() const;
    ProgramSettingsWindow& programSettings() const;
    ViewBackupWindow& viewBackup() const;
    ActivityWindow& activity() const;
    ExpiringWindow& expiring() const;
    WindowRules& rules() const { return *m_rules; }
    Lazy& lazy() const { return m_lazy; }

    // All secondary windows, in the order of the window table (building every one of them).
    QList<SecondaryWindow*> secondary() const;

    // The logged-out look of the main window, with the copied-information window hidden and emptied.
    void resetToLoggedOut();

private:
    std::unique_ptr<MainWindow> m_main;
    std::unique_ptr<LoginWindow> m_login;
    mutable Lazy m_lazy;
    std::unique_ptr<WindowRules> m_rules;
};

} // namespace nolt
