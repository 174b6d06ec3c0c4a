/*
 * Turns a parsed CSV table into checked rows, groups them by user name and sends the sound users
 * to one program. The constructor runs check(). It refuses rows one by one for field faults,
 * repeated user fields and repeated keys, then refuses every user that has any refused row, so the
 * counts and preview() are ready as soon as the object exists. run() builds one ImportUser per
 * remaining user, hands them all to UserImport and writes each outcome back onto every row of that
 * user. Users that may be left on the server without their fields and keys are remembered in the
 * settings, per server, account and program.
 */
#include "data/program_import.h"

#include "common/session.h"
#include "service/user_import.h"
#include "service/user_record.h"
#include "ui/console.h"

#include <QHash>
#include <QSettings>

#include <algorithm>

namespace nolt {

namespace {

// The HTTP library behind the server refuses longer request targets.
constexpr qsizetype kMaxTarget = 8192;

const auto kAdded = QStringLiteral("Added");
const auto kExists = QStringLiteral("Already exists");
const auto kCancelled = QStringLiteral("Not imported: cancelled.");

// An empty value passes too; importUser turns an empty ban or key ban into No.
bool yesNo(const QString& value)
{
    return value.isEmpty() || value == QLatin1String("Yes") || value == QLatin1String("No");
}

QString orDefault(const QString& value, const QString& fallback)
{
    return value.isEmpty() ? fallback : value;
}

// toLongLong fails on text that is not a number or does not fit in 64 bits, and the prefix tests
// also turn away "+5" and " 5". least is 1 for useAmount and 0 for expirationDate.
bool wholeNumber(const QString& value, qint64 least)
{
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
    return ok && n >= least && !value.startsWith(QLatin1Char('+')) && !value.startsWith(QLatin1Char(' '));
}

qsizetype targetLength(const QByteArray& url)
{
    const qsizetype scheme = url.indexOf("://");
    const qsizetype path = url.indexOf('/', scheme < 0 ? 0 : scheme + 3);
    return path < 0 ? url.size() : url.size() - path;
}

QString refusal(const QString& command, const Answer& answer)
{
    // Names the command either way, and quotes the server's status line when an answer came.
    if (!answer.arrived())
        return QStringLiteral("Refused: the server sent no answer to %1.").arg(command);
    return QStringLiteral("Refused: the server answered \"%1\" to %2.").arg(answer.statusLine(), command);
}

} // namespace

ProgramImport::Mapping ProgramImport::matchHeader(const QStringList& header)
{
    // Each field takes the first file column whose normalised header equals its own. A later
    // column with the same header is ignored, and a field that no header names stays -1.
    Mapping mapping;
    mapping.fill(-1);
    for (int column = 0; column < data::ColumnCount; ++column) {
        const QString wanted = data::normalisedHeader(data::columnNames().at(column));
        for (qsizetype i = 0; i < header.size(); ++i) {
            if (data::normalisedHeader(header.at(i)) == wanted) {
                mapping[column] = int(i);
                break;
            }
        }
    }
    return mapping;
}

ProgramImport::ProgramImport(Console& console, QString program, const csv::Table& table,
                             const Mapping& mapping)
    : m_console(console), m_program(std::move(program))
{
    // Checking here makes rowCount, userCount, keyCount, badRowCount and preview meaningful
    // straight after construction, before run().
    check(table, mapping);
}

void ProgramImport::check(const csv::Table& table, const Mapping& mapping)
{
    // Lines the parser could not read (problems) count as rows of the file too.
    m_rowCount = int(table.records.size() + table.problems.size());
    m_rows.reserve(table.records.size());
    for (const csv::Record& record : table.records) {
        // Every row has ColumnCount fields. A field with no column, or one that data::serverKept
        // marks, stays empty whatever the file holds.
        Row row{record.line, QStringList(data::ColumnCount)};
        for (int column = 0; column < data::ColumnCount; ++column)
            if (mapping[column] >= 0 && !data::serverKept(column))
                row.fields[column] = record.cells.at(mapping[column]);
        m_rows.push_back(std::move(row));
    }
    m_results.resize(m_rows.size());
    // Refused until run() says otherwise, so rows that are never sent keep that kind.
    m_kinds.assign(m_rows.size(), Kind::Refused);

    // userOf maps a name to its index in m_users; keyLine maps a key to the file line of its first
    // sound row.
    QHash<QString, int> userOf;
    QHash<QString, int> keyLine;
    std::vector<bool> bad(m_rows.size(), false);
    for (int i = 0; i < int(m_rows.size()); ++i) {
        const Row& row = m_rows[i];
        m_results[i] = {row.line, row.fields[data::Name], row.fields[data::RegKey], {}};
        QString fault = checkRow(row);
        const QString& name = row.fields[data::Name];
        const auto known = userOf.constFind(name);
        if (fault.isEmpty() && known != userOf.constEnd()) {
            const Row& first = m_rows[m_users[*known].rows.front()];
            for (int column = data::Email; column <= data::Notes; ++column)
                if (first.fields[column] != row.fields[column])
                    fault = QStringLiteral("Line %1: the user's fields differ from line %2.")
                                .arg(row.line)
                                .arg(first.line);
        }
        const QString& key = row.fields[data::RegKey];
        // Keys must be unique across the whole file, not only within one user. Only rows that are
        // still sound record their key, so a refused row does not block a later row with the same
        // key.
        if (fault.isEmpty() && !key.isEmpty()) {
            const auto seen = keyLine.constFind(key);
            if (seen != keyLine.constEnd())
                fault = QStringLiteral("Line %1: the key is also on line %2.").arg(row.line).arg(*seen);
            else
                keyLine.insert(key, row.line);
        }
        if (!fault.isEmpty()) {
            m_results[i].result = fault;
            bad[i] = true;
        }
        // An empty name belongs to no user; checkRow has already refused its row. A refused row
        // that has a name still joins its user, so dropUsersWithRefusedRows can refuse the rest of
        // that user.
        if (name.isEmpty())
            continue;
        if (known == userOf.constEnd()) {
            userOf.insert(name, int(m_users.size()));
            m_users.push_back({name, {i}});
        } else {
            m_users[*known].rows.push_back(i);
        }
    }

    dropUsersWithRefusedRows(bad);
    // Parser problems are appended after the rows and are always refused, so m_results and m_kinds
    // grow past m_rows. results() sorts them into line order.
    for (const csv::Problem& problem : table.problems) {
        m_results.push_back({problem.line, {}, {}, problem.text});
        m_kinds.push_back(Kind::Refused);
        ++m_badRows;
    }
}

void ProgramImport::dropUsersWithRefusedRows(std::vector<bool>& bad)
{
    // A user with one refused row is not sent at all: its other rows say why.
    std::vector<User> sound;
    for (User& user : m_users) {
        const auto firstBad = std::find_if(user.rows.begin(), user.rows.end(), [&](int i) { return bad[i]; });
        if (firstBad == user.rows.end()) {
            // Keys are counted only for users that will be sent.
            for (int i : user.rows)
                m_keyCount += m_rows[i].fields[data::RegKey].isEmpty() ? 0 : 1;
            sound.push_back(std::move(user));
            continue;
        }
        for (int i : user.rows) {
            if (!bad[i]) {
                m_results[i].result =
                    QStringLiteral("Line %1: not imported, line %2 of the same user is refused.")
                        .arg(m_rows[i].line)
                        .arg(m_rows[*firstBad].line);
                bad[i] = true;
            }
        }
    }
    // m_users keeps the order in which names first appear, and run() matches outcomes to it by
    // index.
    m_users = std::move(sound);
    // Counts rows refused on their own, including those with an empty name that joined no user,
    // plus the siblings marked above.
    for (const bool b : bad)
        m_badRows += b ? 1 : 0;
}

QString ProgramImport::checkRow(const Row& row) const
{
    const QStringList& f = row.fields;
    const int line = row.line;
    const QString& name = f[data::Name];
    // The checks run in a fixed order, and the first fault found is the row's only message. A name
    // made only of spaces counts as empty.
    if (name.trimmed().isEmpty())
        return QStringLiteral("Line %1: the name is empty.").arg(line);
    // Single-line fields run from Name to RegKey. Notes may hold breaks, which breaksToServer
    // carries to the server, and Banned is held to Yes or No below.
    for (int column = data::Name; column <= data::RegKey; ++column) {
        if (column == data::Banned || column == data::Notes)
            continue;
        if (f[column].contains(QLatin1Char('\r')) || f[column].contains(QLatin1Char('\n')))
            return QStringLiteral("Line %1: \"%2\" holds a line break.")
                .arg(line)
                .arg(data::columnNames().at(column));
    }
    for (const int column : {int(data::Banned), int(data::KeyBanned)})
        if (!yesNo(f[column]))
            return QStringLiteral("Line %1: \"%2\" must be Yes or No.")
                .arg(line)
                .arg(data::columnNames().at(column));
    const QString& amount = f[data::UseAmount];
    // An empty value becomes Unlimited in importUser; "0" and negative numbers are refused.
    if (!amount.isEmpty() && amount != QLatin1String("Unlimited") && !wholeNumber(amount, 1))
        return QStringLiteral("Line %1: \"useAmount\" must be Unlimited or a whole number from 1 up.")
            .arg(line);
    if (!f[data::ExpirationDate].isEmpty() && !wholeNumber(f[data::ExpirationDate], 0))
        return QStringLiteral("Line %1: \"expirationDate\" must be a whole number of seconds from 0 up.")
            .arg(line);
    // A use amount, key ban, expiry or key note needs a key on the same row. A key made only of
    // spaces is refused rather than read as no key.
    if (f[data::RegKey].isEmpty()) {
        for (const int column :
             {int(data::UseAmount), int(data::KeyBanned), int(data::ExpirationDate), int(data::KeyNotes)})
            if (!f[column].isEmpty())
                return QStringLiteral("Line %1: key values without a key.").arg(line);
    } else if (f[data::RegKey].trimmed().isEmpty()) {
        return QStringLiteral("Line %1: the key is blank.").arg(line);
    }
    // The name-only check runs first, so a name that is too long on its own is reported as the
    // name.
    if (longestTarget(row, true) > kMaxTarget)
        return QStringLiteral("Line %1: the name is over the server's limit of 8,192 bytes per request.")
            .arg(line);
    if (longestTarget(row, false) > kMaxTarget)
        return QStringLiteral("Line %1: the row is over the server's limit of 8,192 bytes per request.")
            .arg(line);
    return {};
}

// The longest request target this row can cause, credentials included; identifiers are counted at their
// widest.
qsizetype ProgramImport::longestTarget(const Row& row, bool nameOnly) const
{
    const QStringList& f = row.fields;
    ServiceClient& service = m_console.service();
    const auto length = [](const Request& request) { return targetLength(request.url()); };
    // The largest qint64 prints with 19 digits, so every id slot given kWidest is measured at its
    // longest.
    constexpr qint64 kWidest = std::numeric_limits<qint64>::max();
    const QString key = f[data::RegKey];
    qsizetype longest = length(service.request(cmd::getClientData, {f[data::Name], m_program}));
    longest = std::max(longest, length(service.request(cmd::addKey, {key, m_program, f[data::Name]})));
    if (nameOnly)
        return longest;
    QStringList fields = f.mid(0, qsizetype(kUserFields.size()));
    // "Yes" is the longer of the two ban values, so the saveClient target is measured at its
    // widest.
    fields[data::Banned] = QStringLiteral("Yes");
    longest = std::max(
        longest, length(service.request(cmd::saveClient, saveClientValues(m_program, kWidest, fields))));
    // Notes are measured in the form they are sent in, after breaksToServer.
    longest =
        std::max(longest, length(service.request(cmd::saveClientNotes,
                                                 {csv::breaksToServer(f[data::Notes]), kWidest, kWidest})));
    longest =
        std::max(longest, length(service.request(cmd::saveKeyNotes, {csv::breaksToServer(f[data::KeyNotes]),
                                                                     kWidest, kWidest, key})));
    return longest;
}

QStringList ProgramImport::preview(int rows) const
{
    QStringList lines;
    // Only the rows of sound users are shown, grouped by user in the order names first appear, so
    // the lines need not follow file order. It stops once the requested number of lines is
    // reached.
    for (const User& user : m_users) {
        for (int i : user.rows) {
            if (lines.size() >= rows)
                return lines;
            const QStringList& f = m_rows[i].fields;
            QStringList shown{f[data::Name]};
            if (!f[data::Email].isEmpty())
                shown << f[data::Email];
            if (!f[data::RegKey].isEmpty())
                shown << f[data::RegKey];
            lines << QStringLiteral("Line %1: %2").arg(m_rows[i].line).arg(shown.join(QStringLiteral(", ")));
        }
    }
    return lines;
}

ImportUser ProgramImport::importUser(const User& user) const
{
    ImportUser out;
    out.name = user.name;
    // After check(), all of a user's rows agree on the user fields, so the first row speaks for
    // them.
    const QStringList& f = m_rows[user.rows.front()].fields;
    // The user's columns are the record's fields (kUserFields); every one but the name and the ban is a
    // contact field.
    out.record = f.mid(0, qsizetype(kUserFields.size()));
    bool contact = false;
    for (qsizetype i = 0; i < out.record.size(); ++i)
        contact = contact || (i != data::Name && i != data::Banned && !out.record[i].isEmpty());
    out.record[data::Banned] = orDefault(f[data::Banned], QStringLiteral("No"));
    // A user with only a name and an empty or No ban gets saveRecord false.
    out.saveRecord = contact || out.record[data::Banned] != QLatin1String("No");
    out.notes = f[data::Notes].isEmpty() ? QString() : csv::breaksToServer(f[data::Notes]);
    for (int i : user.rows) {
        const QStringList& k = m_rows[i].fields;
        if (k[data::RegKey].isEmpty())
            continue;
        ImportUser::Key key;
        key.key = k[data::RegKey];
        key.useAmount = orDefault(k[data::UseAmount], QStringLiteral("Unlimited"));
        key.banned = orDefault(k[data::KeyBanned], QStringLiteral("No"));
        key.expiration = orDefault(k[data::ExpirationDate], QStringLiteral("0")).toLongLong();
        // Settings are to be saved only when a value differs from its default: Unlimited, No and
        // 0.
        key.saveSettings = key.useAmount != QLatin1String("Unlimited") || key.banned != QLatin1String("No") ||
                           key.expiration != 0;
        key.notes = k[data::KeyNotes].isEmpty() ? QString() : csv::breaksToServer(k[data::KeyNotes]);
        out.keys.push_back(std::move(key));
    }
    // True when an earlier run left this name marked as possibly incomplete.
    out.completing = isIncomplete(user.name);
    return out;
}

bool ProgramImport::run(const Progress& progress)
{
    std::vector<ImportUser> users;
    users.reserve(m_users.size());
    for (const User& user : m_users)
        users.push_back(importUser(user));
    // outcomes[n] is read as the answer for m_users[n], in the same order the users were built.
    const std::vector<ImportOutcome> outcomes =
        UserImport(m_console.service(), m_program).add(users, progress);
    bool finished = true;
    for (std::size_t n = 0; n < outcomes.size(); ++n) {
        const ImportOutcome& outcome = outcomes[n];
        QString reason;
        Kind kind = Kind::Refused;
        switch (outcome.result) {
        case ImportOutcome::Result::Added:
            // A user that is now fully added is no longer marked incomplete.
            setIncomplete(m_users[n].name, false);
            setResult(m_users[n], kAdded, Kind::Added);
            continue;
        case ImportOutcome::Result::Exists:
            setResult(m_users[n], kExists, Kind::Exists);
            continue;
        // A NotSent user gets the cancelled text and nothing more. A Cancelled one falls through
        // to the take-back handling below.
        case ImportOutcome::Result::NotSent:
            finished = false;
            setResult(m_users[n], kCancelled, Kind::Cancelled);
            continue;
        case ImportOutcome::Result::Cancelled:
            finished = false;
            kind = Kind::Cancelled;
            reason = kCancelled;
            break;
        case ImportOutcome::Result::Refused:
            reason = refusal(outcome.command, outcome.answer);
            break;
        }
        // When the addClient answer is lost: a take-back of Done gives the "not on the server"
        // text and clears the mark. Any other take-back marks the user incomplete, so the next
        // import completes it rather than counting it as existing. TakeBack None leaves any
        // earlier mark as it was.
        const bool takenBack = outcome.takeBack == ImportOutcome::TakeBack::Done;
        if (outcome.addLost) {
            // "Done": the server has no such user, so it is not there now whatever the lost addClient did.
            reason =
                takenBack
                    ? QStringLiteral("Not imported: the answer to addClient was lost, and the user is not "
                                     "on the server.")
                    : QStringLiteral("Not imported: the answer to addClient was lost. It is not known "
                                     "whether the server carried this out: the user may be present "
                                     "without its fields and keys. Import the file again to complete it.");
        } else if (outcome.takeBack == ImportOutcome::TakeBack::Failed) {
            reason += QStringLiteral(" The user was added but could not be deleted again.");
        }
        if (outcome.takeBack != ImportOutcome::TakeBack::None)
            setIncomplete(m_users[n].name, !takenBack);
        setResult(m_users[n], reason, kind);
    }
    return finished;
}

void ProgramImport::setResult(const User& user, const QString& text, Kind kind)
{
    // Every row of the user gets the same text and kind.
    for (int i : user.rows) {
        m_results[i].result = text;
        m_kinds[i] = kind;
    }
}

// Users left possibly present without their fields and keys, per server, account and program, in the
// settings: a later import of the same file completes them rather than skipping them as existing.
QString ProgramImport::incompleteKey() const
{
    const Session& s = m_console.session();
    // The server URL, account and program are joined by newlines, then Base64url-encoded without
    // padding. That encoding has no '/', so the result is one settings key under importIncomplete
    // rather than nested groups.
    const QByteArray where =
        (s.serverUrl + QLatin1Char('\n') + s.accountName + QLatin1Char('\n') + m_program).toUtf8();
    return QStringLiteral("importIncomplete/") +
           QString::fromLatin1(
               where.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool ProgramImport::isIncomplete(const QString& name) const
{
    return m_console.settings().value(incompleteKey()).toStringList().contains(name);
}

void ProgramImport::setIncomplete(const QString& name, bool incomplete)
{
    QSettings& settings = m_console.settings();
    QStringList names = settings.value(incompleteKey()).toStringList();
    // When nothing changes the settings are left unwritten. A list that becomes empty removes the
    // key altogether.
    if (names.contains(name) == incomplete)
        return;
    if (incomplete)
        names.append(name);
    else
        names.removeAll(name);
    if (names.isEmpty())
        settings.remove(incompleteKey());
    else
        settings.setValue(incompleteKey(), names);
}

std::vector<ProgramImport::RowResult> ProgramImport::results() const
{
    std::vector<RowResult> out = m_results;
    // stable_sort keeps rows with equal line numbers in their stored order.
    std::stable_sort(out.begin(), out.end(),
                     [](const RowResult& a, const RowResult& b) { return a.line < b.line; });
    return out;
}

int ProgramImport::count(Kind kind) const
{
    // Parser problems are counted as Refused here too.
    return int(std::count(m_kinds.begin(), m_kinds.end(), kind));
}

} // namespace nolt
