#pragma once

#include "service/backup_file.h"
#include "backup/backup_restorer.h"
#include "ui/lazy_window.h"

#include <QObject>
#include <QString>

class QAction;

#include <optional>

namespace nolt {

class Console;
class MainFrame;
class ViewBackupWindow;
class WindowRules;
struct BackupHeader;

// What the feature is handed by the composition root: the "Backups" menu's items, the viewer (built on
// first use), the rules windows are shown by, and the main window it disables while a restore runs.
struct BackupFrame
{
    QAction* backupViewerItem;
    QAction* downloadBackupItem;
    QAction* uploadBackupItem;
    LazyWindow<ViewBackupWindow>& viewBackup;
    WindowRules& rules;
    MainFrame& main;
};

// Entry point of the backup feature: the "Backups" menu items (download, restore, viewer) and the viewer.
class BackupController final : public QObject
{
    Q_OBJECT
public:
    BackupController(Console& console, const BackupFrame& frame, QObject* parent = nullptr);

public slots:
    void downloadBackup();
    void restoreBackup();
    void viewBackup();
    void closeViewer();
    // The viewer's shown tab to a file, from the backup as read: nothing is sent.
    void exportViewerTab();

private:
    // The open dialog and the file read: nothing when cancelled or unreadable. path receives the choice.
    std::optional<BackupFile> chooseBackup(const char* action, QString& path);
    bool sameAccount(const BackupHeader& header) const;
    // Asks for the backup password when the header holds one; false (after telling the author) on a mismatch.
    bool passwordAccepted(const BackupHeader& header);
    bool versionAccepted(const BackupHeader& header, const QString& consequence, const QString& question);
    void fillViewer(BackupFile& backup);
    // What the restore did, told to the author, and the account loaded again where it changed.
    void reportRestore(const BackupRestorer::Outcome& outcome);

    Console& m_console;
    BackupFrame m_frame;
    // The backup the viewer shows, kept for its export.
    std::optional<BackupFile> m_viewed;
};

} // namespace nolt
