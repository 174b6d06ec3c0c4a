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
// milliseconds between updates keeps it live at no measurable cost. The record step makes the progress
// move by the count as well, however fast the server answers.
constexpr qint64 kProgressIntervalMs = 40;
constexpr int kProgressEveryRecords = 200;
constexpr int kProgressDelayMs = 300;

QString progressText(int sent, int total)
{
    return QStringLiteral("Restoring backup: %1 of %2 records sent.").arg(sent).arg(total);
}

// Failed: nothing got through, or the server said "no" (stale credentials, a refused record).
bool refused(const Answer& answer)
{
    return !answer.answered() || firstLine(answer.body) == QLatin1String("no");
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
    // The server need not answer a restore request with any text; an empty answer is not a refusal.
    const Answer deleted = m_console.send(std::move(deleteAll));
    if (refused(deleted)) {
        outcome.deleteRefused = deleted.answered();
        return outcome;
    }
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
        // The stored bytes, not their decoded text: a field that is not UTF-8 must not come back re-encoded.
        backup.forEachStoredRecord(group, [&](const QList<QByteArray>& record) {
            Request request = m_console.request(backupCommand, upload);
            request.add(command, yes);
            for (qsizetype i = 0; i < record.size(); ++i)
                request.addBytes(names[i], record[i]);
            if (refused(m_console.send(std::move(request))))
                ++outcome.failed;
            ++sent;
            if (sent % kProgressEveryRecords == 0 || sinceUpdate.elapsed() >= kProgressIntervalMs) {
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
