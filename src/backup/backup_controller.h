#pragma once

#include "service/backup_file.h"
#include "backup/backup_restorer.h"

#include <QObject>
#include <QString>

#include <optional>

namespace nolt {

class Console;
class Windows;
struct BackupHeader;

// Entry point of the backup feature: the "Backups" menu items (download, restore, viewer) and the viewer.
class BackupController final : public QObject
{
    Q_OBJECT
public:
    BackupController(Console& console, Windows& windows, QObject* parent = nullptr);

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
    Windows& m_windows;
    // The backup the viewer shows, kept for its export.
    std::optional<BackupFile> m_viewed;
};

} // namespace nolt
