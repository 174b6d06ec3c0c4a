#include "backup/backup_restorer.h"

#include "backup/backup_file.h"
#include "common/session.h"
#include "service/answer.h"
#include "shell/console.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProgressDialog>

namespace nolt {

namespace {

// Repainting the progress for every record would cost more than a local request; a few dozen
// milliseconds between updates keeps it live at no measurable cost.
constexpr qint64 kProgressIntervalMs = 40;
constexpr int kProgressDelayMs = 300;

QString progressText(int sent, int total)
{
    return QStringLiteral("Restoring backup: %1 of %2 records sent.").arg(sent).arg(total);
}

} // namespace

BackupRestorer::BackupRestorer(Console& console, QWidget* progressParent)
    : m_console(console), m_progressParent(progressParent)
{
}

BackupRestorer::Outcome BackupRestorer::run(BackupFile& backup)
{
    Outcome outcome;
    const QString upload = QStringLiteral("upload");
    const QString backupCommand = QStringLiteral("backup");

    Request deleteAll = m_console.request(backupCommand, upload);
    deleteAll.add(QStringLiteral("deleteAllData"), QStringLiteral("deleteyes"));
    // The server need not answer a restore request with any text: only whether it answered is judged.
    if (!m_console.send(std::move(deleteAll)).answered())
        return outcome;
    outcome.dataDeleted = true;

    for (const BackupGroup& group : backupGroups())
        outcome.records += backup.recordCount(group);

    QProgressDialog progress(progressText(0, outcome.records), QString(), 0, std::max(outcome.records, 1),
                             m_progressParent);
    progress.setWindowTitle(programTitle());
    progress.setCancelButton(nullptr);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    // A restore of a few records is over before a dialog could be read; longer runs show it soon.
    progress.setMinimumDuration(kProgressDelayMs);
    progress.setValue(0);

    QElapsedTimer sinceUpdate;
    sinceUpdate.start();
    int sent = 0;
    const QString yes = QStringLiteral("yes");
    for (const BackupGroup& group : backupGroups()) {
        const QString command = QString::fromLatin1(group.restoreCommand);
        QStringList names;
        for (const char* field : group.fields)
            names.append(QString::fromLatin1(field));
        backup.forEachRecord(group, [&](const QStringList& record) {
            Request request = m_console.request(backupCommand, upload);
            request.add(command, yes);
            for (qsizetype i = 0; i < record.size(); ++i)
                request.add(names[i], record[i]);
            if (!m_console.send(std::move(request)).answered())
                ++outcome.failed;
            ++sent;
            if (sinceUpdate.elapsed() >= kProgressIntervalMs) {
                progress.setValue(sent);
                progress.setLabelText(progressText(sent, outcome.records));
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                sinceUpdate.restart();
            }
            return true;
        });
    }
    progress.setValue(std::max(outcome.records, 1));
    progress.setLabelText(progressText(sent, outcome.records));
    return outcome;
}

} // namespace nolt
