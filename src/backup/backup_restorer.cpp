#include "backup/backup_restorer.h"

#include "service/answer.h"
#include "service/backup_file.h"
#include "service/write_run.h"
#include "ui/console.h"
#include "ui/run_progress.h"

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

// A record answer that says it was not stored: "no" (stale credentials, a refused record), or "exists"
// (the server kept what it had under that identifier, which is not the backup's record). Any other answer,
// an empty one included, is a record restored.
bool notStored(const QByteArray& body)
{
    const QString status = firstLine(body);
    return status == QLatin1String("no") || status == QLatin1String("exists");
}

// Failed: nothing got through, or the server did not store it.
bool refused(const Answer& answer)
{
    return !answer.answered() || notStored(answer.body);
}

// A record's restore values: its kind, then its fields as the file holds them, a field beyond the record's
// own (the first own of them) only where it holds something.
QList<Value> restoreValues(const QList<QByteArray>& record, std::size_t own)
{
    QList<Value> values{QLatin1StringView("yes")};
    values.reserve(record.size() + 1);
    for (qsizetype f = 0; f < record.size(); ++f)
        values.append(std::size_t(f) >= own && record[f].isEmpty() ? Value::absent()
                                                                   : Value::bytes(record[f]));
    return values;
}

} // namespace

BackupRestorer::BackupRestorer(Console& console, QWidget* progressParent)
    : m_console(console), m_progressParent(progressParent)
{
}

BackupRestorer::Outcome BackupRestorer::run(BackupFile& backup)
{
    Outcome outcome;
    ServiceClient& service = m_console.service();
    // The server need not answer a restore request with any text; an empty answer is not a refusal.
    const Answer deleted = service.send(cmd::deleteAllData, {QStringLiteral("deleteyes")});
    if (deleted.lost()) {
        outcome.deleteUnknown = true;
        return outcome;
    }
    if (refused(deleted)) {
        outcome.deleteRefused = deleted.answered();
        return outcome;
    }
    outcome.dataDeleted = true;

    for (const BackupGroup& group : backupGroups())
        outcome.records += backup.recordCount(group);

    // A restore of a few records is over before a dialog could be read; longer runs show it soon.
    RunProgress progress(m_progressParent, outcome.records,
                         {QString(), progressText(0, outcome.records), kProgressDelayMs});

    QElapsedTimer sinceUpdate;
    sinceUpdate.start();
    int sent = 0;
    const auto showProgress = [&] {
        progress.update(sent, progressText(sent, outcome.records));
        sinceUpdate.restart();
    };
    // Each record's answer as it comes: one the server refused, or did not answer, was not restored.
    WriteRun run(
        service,
        [&](const WriteRun::Written& written) {
            // Cancel in the wait window ends the exchange in flight; the author meant the run.
            if (written.answer.failure == TransportFailure::Cancelled) {
                outcome.cancelled = true;
                return false;
            }
            if (written.answer.outcomeUnknown)
                ++outcome.unknown;
            if (refused(written.answer))
                ++outcome.failed;
            else
                ++outcome.restored;
            ++sent;
            if (written.alone &&
                (sent % kProgressEveryRecords == 0 || sinceUpdate.elapsed() >= kProgressIntervalMs))
                showProgress();
            outcome.cancelled = progress.cancelled();
            return !outcome.cancelled;
        },
        {},
        // Records that travel together show how far the run is after each batch.
        [&] {
            showProgress();
            outcome.cancelled = progress.cancelled();
            return !outcome.cancelled;
        });
    for (const BackupGroup& group : backupGroups()) {
        // The stored bytes, not their decoded text: a field that is not UTF-8 must not come back re-encoded.
        const std::size_t own = ownFields(group);
        backup.forEachStoredRecord(group, [&](const QList<QByteArray>& record) {
            return run.add(group.restore, restoreValues(record, own));
        });
        // A group's records go before the next group's, which refer to them.
        if (!run.flush())
            break;
    }
    progress.dialog().setValue(std::max(outcome.records, 1));
    progress.dialog().setLabelText(progressText(sent, outcome.records));
    return outcome;
}

} // namespace nolt
