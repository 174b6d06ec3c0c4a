#include "data/program_export.h"

#include "common/csv.h"
#include "data/program_table.h"
#include "service/answers.h"
#include "service/document.h"
#include "service/read_ahead.h"
#include "service/user_record.h"
#include "ui/console.h"

#include <algorithm>

namespace nolt {

namespace {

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

// The user's rows, one per whole key record (or one without a key), with the notes the record says exist.
// False when the run stops: the author cancelled, or notes did not arrive (result says which).
bool writeUser(Console& console, std::vector<QStringList>& rows, const UserRecord& user, const QString& name,
               ProgramExport::Result& result)
{
    // The user's columns are the record's fields, in the same order.
    QStringList row = user.fields;
    row.reserve(data::ColumnCount);
    QString notes;
    if (user.hasNotes) {
        const Answer answer = console.service().send(cmd::getClientNotes, {user.programId, user.clientId});
        if (cancelled(answer, result))
            return false;
        const auto read = notesOf(answer, kNoUserNotes);
        if (!read) {
            result.error = QStringLiteral("Error getting notes for: ") + name;
            return false;
        }
        notes = *read;
    }
    row.append(notes);

    if (user.completeKeys() == 0)
        rows.push_back(row + QStringList(data::ColumnCount - row.size()));
    for (qsizetype k = 0; k < user.completeKeys(); ++k) {
        const KeyRecord& key = user.keys[std::size_t(k)];
        QString keyNotes;
        if (key.hasNotes == QLatin1String("Yes")) {
            const Answer answer =
                console.service().send(cmd::getKeyNotes, {user.programId, user.clientId, key.key});
            if (cancelled(answer, result))
                return false;
            const auto read = notesOf(answer, kNoKeyNotes);
            if (!read) {
                result.error = QStringLiteral("Error getting notes for: %1, key %2").arg(name, key.key);
                return false;
            }
            keyNotes = *read;
        }
        // regKey, used, useAmount, countAmount, keyBanned, firstIP, expirationDate, keyNotes.
        rows.push_back(row + QStringList{key.key, key.used, key.useAmount, key.countAmount, key.banned,
                                         key.firstIp, key.expiration, keyNotes});
        ++result.keys;
    }
    return true;
}

// The file: every column but a user field after the protocol's own that no row has a value in.
QByteArray written(const std::vector<QStringList>& rows, bool byteOrderMark)
{
    QList<qsizetype> columns;
    for (qsizetype c = 0; c < data::ColumnCount; ++c)
        if (!isExtraUserField(std::size_t(c)) || c >= qsizetype(kUserFields.size()) ||
            std::any_of(rows.begin(), rows.end(),
                        [c](const QStringList& row) { return !row.at(c).isEmpty(); }))
            columns << c;
    const bool every = columns.size() == data::ColumnCount;
    const auto kept = [&columns, every](const QStringList& all) {
        if (every)
            return all; // shared, not copied
        QStringList cells;
        cells.reserve(columns.size());
        for (const qsizetype c : columns)
            cells << all.at(c);
        return cells;
    };
    csv::Writer writer(byteOrderMark);
    writer.header(kept(data::columnNames()));
    for (const QStringList& row : rows)
        writer.row(kept(row));
    return writer.take();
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
    const ProgramUsers list = ProgramUsers::read(users);
    if (!list.found) {
        result.error = QStringLiteral("Error while getting the program's users.");
        return result;
    }
    // Whole pairs only: a last name without its address is not a user the export can read.
    const int total = int(list.names.size()) - (list.cutShort ? 1 : 0);
    if (progress && !progress(0, total)) {
        result.outcome = Outcome::Cancelled;
        return result;
    }

    std::vector<QStringList> rows;
    ReadAhead reads(console.service());
    for (int n = 0; n < total; ++n) {
        const QString name = list.names.at(n);
        // The records a step's worth of users at a time, so that the progress and its Cancel still move
        // along. The notes are asked one by one: servers take only the records ahead.
        if (n % ReadAhead::kStep == 0) {
            for (int m = n; m < std::min(total, n + int(ReadAhead::kStep)); ++m)
                reads.want(cmd::getClientData, {list.names.at(m), program});
            reads.ask();
        }
        const Answer record = reads.send(cmd::getClientData, {name, program});
        if (cancelled(record, result))
            return result;
        const UserRecord user = UserRecord::read(record);
        if (!user.found) {
            result.error = QStringLiteral("Error while getting user info for: ") + name;
            return result;
        }
        if (!writeUser(console, rows, user, name, result))
            return result;
        ++result.users;
        if (progress && !progress(n + 1, total)) {
            result.outcome = Outcome::Cancelled;
            return result;
        }
    }
    result.bytes = written(rows, byteOrderMark);
    result.outcome = Outcome::Done;
    return result;
}

} // namespace nolt
