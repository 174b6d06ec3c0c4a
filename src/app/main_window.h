#pragma once

#include "ui/main_frame.h"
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

// "Nolt System": lays out the feature panels it is handed, owns the menu bar and the "Server Information"
// frame, and switches the control groups that several features enable and disable together.
class MainWindow final : public QMainWindow, public MainFrame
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

    // The features' panels; the window takes them over.
    struct Panels
    {
        ProgramFrame* programFrame;
        UserListPanel* userList;
        UserFormTab* userForm;
        RegKeysTab* regKeys;
    };

    explicit MainWindow(const Panels& panels, QWidget* parent = nullptr);

    ProgramFrame& programFrame() const { return *m_programFrame; }
    UserListPanel& userList() const { return *m_userList; }
    UserFormTab& userForm() const { return *m_userForm; }
    RegKeysTab& regKeys() const { return *m_regKeys; }
    QTabWidget& userTabs() const { return *m_tabs; }
    const Menus& menus() const { return m_menus; }
    const ServerInfo& serverInfo() const { return m_server; }

    QWidget& widget() override { return *this; }

    // Server information frame.
    void setStatus(const QString& text) override;
    QString status() const;
    // Kept whole for "Read All"; the frame shows what fits of it on one line.
    void setServerMessage(const QString& message) override;
    const QString& serverMessage() const { return m_serverMessage; }
    void setServerName(const QString& name) override;
    QString serverName() const;
    void setConnected(bool connected) override;

    void showPanel(QWidget& panel) override;
    bool panelShown(const QWidget& panel) const override;

    // Control groups.
    void setProgramControlsEnabled(bool enabled) override;
    void setSearchFieldEnabled(bool enabled) override;
    void setAddUserEnabled(bool enabled) override;
    void setUserControlsEnabled(bool enabled) override;
    void setKeyControlsEnabled(bool enabled) override;

    // The logged-out look: every group disabled, lists and fields empty, placeholders back, "Please login."
    // in the status, server message and server name, "No" connected, and the whole window disabled.
    void resetToLoggedOut();
    void clearUserRecord() override;
    void clearKeyDetails() override;

signals:
    // The close box; the window itself stays open until the quit question is answered.
    void quitRequested();
    void readAllClicked();
    void serverNameDoubleClicked();
    // The user list's "Email" and "Key Overuse" buttons, which open other features' windows.
    void emailClicked();
    void keyOveruseClicked();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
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
