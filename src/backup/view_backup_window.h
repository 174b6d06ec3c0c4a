#pragma once

#include "ui/secondary_window.h"

class QLabel;
class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace nolt {

// "View Backup": a backup's header and its records, read-only.
class ViewBackupWindow final : public SecondaryWindow
{
    Q_OBJECT
public:
    struct Controls
    {
        QLabel* creator;        // backupCreator
        QLabel* date;           // backupDate
        QLabel* version;        // backupVersion
        QTabWidget* tabs;       // backupTabs
        QTreeWidget* programs;  // backupPrograms
        QTreeWidget* templates; // backupTemplates
        QTreeWidget* users;     // backupUsers
        QTreeWidget* keys;      // backupKeys
        QTreeWidget* ips;       // backupIps
        QPushButton* exportTab; // backupExport: the shown tab to a file
        QPushButton* close;     // backupClose
    };

    explicit ViewBackupWindow(QWidget* parent = nullptr);
    const Controls& ui() const { return m_ui; }

    // The users' columns for these fields of the user record (kUserFields, in its order): the protocol's
    // own, and those after them that the backup shown holds.
    void setUserColumns(const QList<qsizetype>& fields);

private:
    Controls m_ui{};
};

} // namespace nolt
