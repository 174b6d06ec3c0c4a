#pragma once

#include <QObject>

#include <memory>

namespace nolt {

class AccountController;
class BackupController;
class CatalogueController;
class Console;
class ActivityController;
class DataController;
class KeysController;
class MailController;
class ShellController;
class WaitWindow;
class Windows;

// The composition root: every window and every feature controller, wired to one Console. main() builds it
// with real parts, the GUI tests with a fake server, scripted prompts and an in-memory keychain.
class Application final : public QObject
{
    Q_OBJECT
public:
    explicit Application(Console& console, QObject* parent = nullptr);
    ~Application() override;

    // Shows the main window (disabled) and the login window.
    void start();

    Console& console() const { return m_console; }
    Windows& windows() const { return *m_windows; }
    ShellController& shell() const { return *m_shell; }
    AccountController& account() const { return *m_account; }
    CatalogueController& catalogue() const { return *m_catalogue; }
    KeysController& keys() const { return *m_keys; }
    MailController& mail() const { return *m_mail; }
    BackupController& backup() const { return *m_backup; }
    DataController& data() const { return *m_data; }
    ActivityController& activity() const { return *m_activity; }
    WaitWindow& waitWindow() const { return *m_wait; }

signals:
    // Quit (after its question), the login window's "Quit", a failed version check.
    void endProgram();

private:
    Console& m_console;
    // Declared before the controllers, so the controllers go first: they point into the windows.
    std::unique_ptr<Windows> m_windows;
    std::unique_ptr<WaitWindow> m_wait;
    std::unique_ptr<ShellController> m_shell;
    std::unique_ptr<AccountController> m_account;
    std::unique_ptr<CatalogueController> m_catalogue;
    std::unique_ptr<KeysController> m_keys;
    std::unique_ptr<MailController> m_mail;
    std::unique_ptr<BackupController> m_backup;
    std::unique_ptr<DataController> m_data;
    std::unique_ptr<ActivityController> m_activity;
};

} // namespace nolt
