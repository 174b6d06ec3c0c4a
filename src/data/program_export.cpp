#include "data/program_export.h"

#include "common/csv.h"
#include "data/program_table.h"
#include "service/document.h"
#include "service/read_ahead.h"
#include "ui/console.h"

#include <algorithm>

namespace nolt {

namespace {

constexpr int kKeyFields = 9;
const auto kNoUserNotes = QStringLiteral("~~You can store notes for the user here~~");
const auto kNoKeyNotes = QStringLiteral("~~You can store notes for the key here~~");

// Cancel in the wait window ends the request in flight; the author meant the export.
bool cancelled(const Answer& answer, ProgramExport::Result& result)
{
    if (answer.failure != TransportFailure::Cancelled)
        return false;
    result.outcome = ProgramExport::Outcome::Cancelled;
    return true;
}

// The notes text of an answer; nullopt when nothing arrived.
std::optional<QString> notesOf(const Answer& answer, const QString& placeholder)
{
    if (!answer.arrived())
        return std::nullopt;
    // As the notes window reads them: a raw CR inside a note is part of it.
    const QString notes = textLine(answer.body);
    return notes == placeholder ? QString() : csv::breaksFromServer(notes);
}

} // namespace

ProgramExport::Result ProgramExport::run(Console& console, const QString& program, bool byteOrderMark,
                                         const Progress& progress)
{
    Result result;
    const Answer users = console.service().send(cmd::getClients, {program});
    if (cancelled(users, result))
        return result;
    // The status line is not judged, as Load program does not: the groups are what counts.
    Document list = users.document();
    if (!list.selectGroup(QStringLiteral("PROGRAM"))) {
        result.error = QStringLiteral("Error while getting the program's users.");
        return result;
    }
    const QStringList pairs = list.values(QStringLiteral("CLIENTS"));
    const int total = int(pairs.size() / 2);
    if (progress && !progress(0, total)) {
        result.outcome = Outcome::Cancelled;
        return result;
    }

    csv::Writer writer(byteOrderMark);
    writer.header(data::columnNames());
    static const char* const kUserKeys[] = {"name", "email", "homephone", "cellphone", "address",
                                            "city", "state", "zip",       "country",   "banned"};
    ReadAhead reads(console.service());
    for (int n = 0; n < total; ++n) {
        const QString name = pairs.at(2 * n);
        // The records a batch's worth of users at a time, so that the progress and its Cancel still move
        // along. The notes are asked one by one: servers take only the records in batches.
        if (n % ServiceClient::kBatchItems == 0) {
            for (int m = n; m < std::min(total, n + int(ServiceClient::kBatchItems)); ++m)
                reads.want(cmd::getClientData, {pairs.at(2 * m), program});
            reads.ask();
        }
        const Answer record = reads.send(cmd::getClientData, {name, program});
        if (cancelled(record, result))
            return result;
        Document document = record.document();
        if (!document.selectGroup(QStringLiteral("CLIENTINFO"))) {
            result.error = QStringLiteral("Error while getting user info for: ") + name;
            return result;
        }
        QStringList row;
        row.reserve(data::ColumnCount);
        for (const char* key : kUserKeys)
            row.append(document.readText(QLatin1String(key)));
        const qint64 clientId = document.readNumber(QStringLiteral("clientID"), -1);
        const qint64 programId = document.readNumber(QStringLiteral("programID"), -1);
        QString notes;
        if (document.readText(QStringLiteral("hasNotes")) == QLatin1String("Yes")) {
            const Answer answer = console.service().send(cmd::getClientNotes, {programId, clientId});
            if (cancelled(answer, result))
                return result;
            const auto read = notesOf(answer, kNoUserNotes);
            if (!read) {
                result.error = QStringLiteral("Error getting notes for: ") + name;
                return result;
            }
            notes = *read;
        }
        row.append(notes);

        const QStringList keys = document.values(QStringLiteral("KEYS"));
        if (keys.size() < kKeyFields) {
            writer.row(row + QStringList(data::ColumnCount - row.size()));
        }
        for (qsizetype k = 0; k + kKeyFields <= keys.size(); k += kKeyFields) {
            const QString key = keys.at(k);
            QString keyNotes;
            if (keys.at(k + 6) == QLatin1String("Yes")) {
                const Answer answer = console.service().send(cmd::getKeyNotes, {programId, clientId, key});
                if (cancelled(answer, result))
                    return result;
                const auto read = notesOf(answer, kNoKeyNotes);
                if (!read) {
                    result.error = QStringLiteral("Error getting notes for: %1, key %2").arg(name, key);
                    return result;
                }
                keyNotes = *read;
            }
            // regKey, used, useAmount, countAmount, keyBanned, firstIP, expirationDate, keyNotes.
            writer.row(row + QStringList{key, keys.at(k + 1), keys.at(k + 2), keys.at(k + 3), keys.at(k + 4),
                                         keys.at(k + 5), keys.at(k + 7), keyNotes});
            ++result.keys;
        }
        ++result.users;
        if (progress && !progress(n + 1, total)) {
            result.outcome = Outcome::Cancelled;
            return result;
        }
    }
    result.bytes = writer.take();
    result.outcome = Outcome::Done;
    return result;
}

} // namespace nolt
