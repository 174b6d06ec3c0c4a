#pragma once

#include "ui/secondary_window.h"

#include <QMainWindow>

class QAction;
class QLabel;
class QMenu;
class QTabWidget;

namespace nolt {

class ProgramFrame;
class RegKeysTab;
class UserFormTab;
class UserListPanel;

// "Nolt System": composes the feature panels, owns the menu bar and the "Server Information" frame, and
// switches the control groups that several features enable and disable together.
class MainWindow final : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr QSize kClientSize{773, 538};

    struct Menus
    {
        QAction* login;
        QAction* quit;
        QAction* changePassword;
        QAction* deleteAccount;
        QMenu* backups;
        QAction* backupViewer;
        QAction* downloadBackup;
        QAction* uploadBackup;
        QMenu* program;
        QAction* activity;
        QAction* expiringKeys;
        QAction* mailQueue;
        QMenu* data;
        QAction* exportUsers;
        QAction* importUsers;
        QAction* byteOrderMark; // checkable
        QAction* website;
        QAction* integration;
        QAction* about;
    };

    struct ServerInfo
    {
        QLabel* message;    // serverMessage (one line, cut off)
        QLabel* readAll;    // serverReadAll (link)
        QLabel* connected;  // connectedText
        QLabel* serverName; // serverNameText (double click shows it whole)
        QLabel* status;     // statusText
    };

    explicit MainWindow(QWidget* parent = nullptr);

    ProgramFrame& programFrame() const { return *m_programFrame; }
    UserListPanel& userList() const { return *m_userList; }
    UserFormTab& userForm() const { return *m_userForm; }
    RegKeysTab& regKeys() const { return *m_regKeys; }
    QTabWidget& userTabs() const { return *m_tabs; }
    const Menus& menus() const { return m_menus; }
    const ServerInfo& serverInfo() const { return m_server; }

    // Server information frame.
    void setStatus(const QString& text);
    QString status() const;
    // Kept whole for "Read All"; the frame shows what fits of it on one line.
    void setServerMessage(const QString& message);
    const QString& serverMessage() const { return m_serverMessage; }
    void setServerName(const QString& name);
    QString serverName() const;
    void setConnected(bool connected);

    // Control groups.
    // "Settings", "Rename", "Delete" (program), "Email", "Key Overuse".
    void setProgramControlsEnabled(bool enabled);
    void setSearchFieldEnabled(bool enabled);
    // The "Add" button under the user list.
    void setAddUserEnabled(bool enabled);
    // User "Delete", user "Save", "Options", notes "Edit", "Ban User", "Add Key".
    void setUserControlsEnabled(bool enabled);
    // Key "Delete", key "Save", "Ban Key", "Use Amount", expiration date, "Open Ban Editor".
    void setKeyControlsEnabled(bool enabled);

    // The logged-out look: every group disabled, lists and fields empty, placeholders back, "Please login."
    // in the status, server message and server name, "No" connected, and the whole window disabled.
    void resetToLoggedOut();
    // Empties the user form and the key area and disables the user and key controls.
    void clearUserRecord();
    // Empties the key details and disables the key controls.
    void clearKeyDetails();

signals:
    // The close box; the window itself stays open until the quit question is answered.
    void quitRequested();
    void readAllClicked();
    void serverNameDoubleClicked();
    // The desktop's Refresh key: reload what the window shows.
    void reloadRequested();
    // The user list's "Email" and "Key Overuse" buttons, which open other features' windows.
    void emailClicked();
    void keyOveruseClicked();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void addShortcuts();
    QWidget* buildServerInfo();
    void fitToLayout();

    ProgramFrame* m_programFrame = nullptr;
    UserListPanel* m_userList = nullptr;
    UserFormTab* m_userForm = nullptr;
    RegKeysTab* m_regKeys = nullptr;
    QTabWidget* m_tabs = nullptr;
    Menus m_menus{};
    ServerInfo m_server{};
    QString m_serverMessage;
    Refit m_refit{*this, [this] { fitToLayout(); }};
};

} // namespace nolt
