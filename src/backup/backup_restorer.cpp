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
    progress.setCancelButtonText(QStringLiteral("Cancel"));
    // Modal to the whole console, so that while it is up its Cancel is the only control that takes input.
    progress.setWindowModality(Qt::ApplicationModal);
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
        if (outcome.cancelled)
            break;
        // The stored bytes, not their decoded text: a field that is not UTF-8 must not come back re-encoded.
        backup.forEachStoredRecord(group, [&](const QList<QByteArray>& record) {
            Request request = m_console.request(backupCommand, upload);
            request.add(command, yes);
            for (qsizetype i = 0; i < record.size(); ++i)
                request.addBytes(names[i], record[i]);
            const Answer answer = m_console.send(std::move(request));
            // Cancel in the wait window ends the request in flight; the author meant the run.
            if (answer.failure == TransportFailure::Cancelled) {
                outcome.cancelled = true;
                return false;
            }
            if (refused(answer))
                ++outcome.failed;
            else
                ++outcome.restored;
            ++sent;
            if (sent % kProgressEveryRecords == 0 || sinceUpdate.elapsed() >= kProgressIntervalMs) {
                progress.setValue(sent);
                progress.setLabelText(progressText(sent, outcome.records));
                // Input only while the modal dialog is up: before it shows, the other windows would take it.
                QCoreApplication::processEvents(progress.isVisible() ? QEventLoop::AllEvents
                                                                     : QEventLoop::ExcludeUserInputEvents);
                sinceUpdate.restart();
            }
            outcome.cancelled = progress.wasCanceled();
            return !outcome.cancelled;
        });
    }
    progress.setValue(std::max(outcome.records, 1));
    progress.setLabelText(progressText(sent, outcome.records));
    return outcome;
}

} // namespace nolt
