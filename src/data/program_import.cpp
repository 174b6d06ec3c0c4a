#include "data/program_import.h"

#include "common/session.h"
#include "service/document.h"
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

bool cancelled(const Answer& answer)
{
    return answer.failure == TransportFailure::Cancelled;
}

bool yesNo(const QString& value)
{
    return value.isEmpty() || value == QLatin1String("Yes") || value == QLatin1String("No");
}

QString orDefault(const QString& value, const QString& fallback)
{
    return value.isEmpty() ? fallback : value;
}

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
    if (!answer.arrived())
        return QStringLiteral("Refused: the server sent no answer to %1.").arg(command);
    return QStringLiteral("Refused: the server answered \"%1\" to %2.").arg(answer.statusLine(), command);
}

} // namespace

ProgramImport::Mapping ProgramImport::matchHeader(const QStringList& header)
{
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
    check(table, mapping);
}

void ProgramImport::check(const csv::Table& table, const Mapping& mapping)
{
    m_rowCount = int(table.records.size() + table.problems.size());
    m_rows.reserve(table.records.size());
    for (const csv::Record& record : table.records) {
        Row row{record.line, QStringList(data::ColumnCount)};
        for (int column = 0; column < data::ColumnCount; ++column)
            if (mapping[column] >= 0 && !data::serverKept(column))
                row.fields[column] = record.cells.at(mapping[column]);
        m_rows.push_back(std::move(row));
    }
    m_results.resize(m_rows.size());
    m_kinds.assign(m_rows.size(), Kind::Refused);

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
    m_users = std::move(sound);
    for (const bool b : bad)
        m_badRows += b ? 1 : 0;
}

QString ProgramImport::checkRow(const Row& row) const
{
    const QStringList& f = row.fields;
    const int line = row.line;
    const QString& name = f[data::Name];
    if (name.trimmed().isEmpty())
        return QStringLiteral("Line %1: the name is empty.").arg(line);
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
    if (!amount.isEmpty() && amount != QLatin1String("Unlimited") && !wholeNumber(amount, 1))
        return QStringLiteral("Line %1: \"useAmount\" must be Unlimited or a whole number from 1 up.")
            .arg(line);
    if (!f[data::ExpirationDate].isEmpty() && !wholeNumber(f[data::ExpirationDate], 0))
        return QStringLiteral("Line %1: \"expirationDate\" must be a whole number of seconds from 0 up.")
            .arg(line);
    if (f[data::RegKey].isEmpty()) {
        for (const int column :
             {int(data::UseAmount), int(data::KeyBanned), int(data::ExpirationDate), int(data::KeyNotes)})
            if (!f[column].isEmpty())
                return QStringLiteral("Line %1: key values without a key.").arg(line);
    } else if (f[data::RegKey].trimmed().isEmpty()) {
        return QStringLiteral("Line %1: the key is blank.").arg(line);
    }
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
    constexpr qint64 kWidest = std::numeric_limits<qint64>::max();
    const QString key = f[data::RegKey];
    qsizetype longest = length(service.request(cmd::getClientData, {f[data::Name], m_program}));
    longest = std::max(longest, length(service.request(cmd::addKey, {key, m_program, f[data::Name]})));
    if (nameOnly)
        return longest;
    QStringList fields = f.mid(0, qsizetype(kUserFields.size()));
    fields[data::Banned] = QStringLiteral("Yes");
    longest = std::max(
        longest, length(service.request(cmd::saveClient, saveClientValues(m_program, kWidest, fields))));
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

bool ProgramImport::run(const Progress& progress)
{
    const int total = int(m_users.size());
    for (int n = 0; n < total; ++n) {
        QString reason;
        // Cancel in the progress window stops before the next user; in the wait window it ends the request
        // in flight, and the author meant the run as well.
        const Kind kind = progress && !progress(n, total) ? Kind::Cancelled : sendUser(m_users[n], reason);
        if (kind == Kind::Cancelled) {
            setResult(m_users[n], reason.isEmpty() ? kCancelled : reason, kind);
            for (int rest = n + 1; rest < total; ++rest)
                setResult(m_users[rest], kCancelled, Kind::Cancelled);
            return false;
        }
        setResult(m_users[n], kind == Kind::Added ? kAdded : kind == Kind::Exists ? kExists : reason, kind);
    }
    if (progress)
        progress(total, total);
    return true;
}

void ProgramImport::setResult(const User& user, const QString& text, Kind kind)
{
    for (int i : user.rows) {
        m_results[i].result = text;
        m_kinds[i] = kind;
    }
}

ProgramImport::Kind ProgramImport::sendUser(const User& user, QString& reason)
{
    Console& c = m_console;
    const Answer added = c.service().send(cmd::addClient, {m_program, user.name});
    // The server may have added the user: it is taken back, as a user refused part-way is.
    if (added.lost()) {
        takeBack(user.name, reason);
        return cancelled(added) ? Kind::Cancelled : Kind::Refused;
    }
    // A user an earlier import left without its fields and keys is completed; any other is left as it is.
    const bool exists = added.statusLine() == QLatin1String("exists");
    if (exists && !isIncomplete(user.name))
        return Kind::Exists;
    if (!exists && !added.isYes()) {
        reason = refusal(QStringLiteral("addClient"), added);
        return Kind::Refused;
    }

    const Answer record = c.service().send(cmd::getClientData, {user.name, m_program});
    const UserRecord read = UserRecord::read(record);
    if (cancelled(record) || !read.found)
        return stop(QStringLiteral("getClientData"), record, user.name, reason);
    const qint64 clientId = read.clientId;
    const qint64 programId = read.programId;
    Kind stopped = Kind::Refused;
    const auto step = [&](const CommandView& command, const QList<Value>& values) {
        const Answer answer = c.service().send(command, values);
        if (answer.isYes())
            return true;
        stopped = stop(QString::fromLatin1(command.name), answer, user.name, reason);
        return false;
    };

    const QStringList& f = m_rows[user.rows.front()].fields;
    // The contact fields lie between the name and the ban.
    const bool contact = std::any_of(f.begin() + int(data::Email), f.begin() + int(data::Banned),
                                     [](const QString& v) { return !v.isEmpty(); });
    QStringList fields = f.mid(0, qsizetype(kUserFields.size()));
    fields[data::Banned] = orDefault(f[data::Banned], QStringLiteral("No"));
    if (contact || fields[data::Banned] != QLatin1String("No")) {
        if (!step(cmd::saveClient, saveClientValues(m_program, clientId, fields)))
            return stopped;
    }
    if (!f[data::Notes].isEmpty() &&
        !step(cmd::saveClientNotes, {csv::breaksToServer(f[data::Notes]), programId, clientId}))
        return stopped;

    for (int i : user.rows) {
        const QStringList& k = m_rows[i].fields;
        const QString& key = k[data::RegKey];
        if (key.isEmpty())
            continue;
        // A key the earlier, incomplete import of this user added is there already.
        const Answer keyAdded = c.service().send(cmd::addKey, {key, m_program, user.name});
        if (!keyAdded.isYes() && !(exists && keyAdded.statusLine() == QLatin1String("exists")))
            return stop(QStringLiteral("addKey"), keyAdded, user.name, reason);
        const QString amount = orDefault(k[data::UseAmount], QStringLiteral("Unlimited"));
        const QString keyBanned = orDefault(k[data::KeyBanned], QStringLiteral("No"));
        const QString expiration = orDefault(k[data::ExpirationDate], QStringLiteral("0"));
        if ((amount != QLatin1String("Unlimited") || keyBanned != QLatin1String("No") ||
             expiration.toLongLong() != 0) &&
            !step(cmd::saveKey, {expiration.toLongLong(), amount, keyBanned, programId, clientId, key}))
            return stopped;
        if (!k[data::KeyNotes].isEmpty() &&
            !step(cmd::saveKeyNotes, {csv::breaksToServer(k[data::KeyNotes]), programId, clientId, key}))
            return stopped;
    }
    setIncomplete(user.name, false);
    return Kind::Added;
}

// A user stopped part-way is taken back, also when the author cancelled: no user is left half-imported.
ProgramImport::Kind ProgramImport::stop(const QString& command, const Answer& answer, const QString& name,
                                        QString& reason)
{
    const bool byCancel = cancelled(answer);
    reason = byCancel ? kCancelled : refusal(command, answer);
    rollBack(name, reason);
    return byCancel ? Kind::Cancelled : Kind::Refused;
}

void ProgramImport::rollBack(const QString& name, QString& reason)
{
    const Answer removed = m_console.service().send(cmd::deleteClient, {name, m_program});
    if (removed.isYes()) {
        setIncomplete(name, false);
        return;
    }
    reason += QStringLiteral(" The user was added but could not be deleted again.");
    setIncomplete(name, true);
}

void ProgramImport::takeBack(const QString& name, QString& reason)
{
    const Answer removed = m_console.service().send(cmd::deleteClient, {name, m_program});
    if (!removed.lost()) {
        // "no": the server has no such user, so the lost addClient did not add it.
        reason = QStringLiteral("Not imported: the answer to addClient was lost, and the user is not on the "
                                "server.");
        setIncomplete(name, false);
        return;
    }
    reason =
        QStringLiteral("Not imported: the answer to addClient was lost. It is not known whether the server "
                       "carried this out: the user may be present without its fields and keys. Import the "
                       "file again to complete it.");
    setIncomplete(name, true);
}

// Users left possibly present without their fields and keys, per server, account and program, in the
// settings: a later import of the same file completes them rather than skipping them as existing.
QString ProgramImport::incompleteKey() const
{
    const Session& s = m_console.session();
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
    std::stable_sort(out.begin(), out.end(),
                     [](const RowResult& a, const RowResult& b) { return a.line < b.line; });
    return out;
}

int ProgramImport::count(Kind kind) const
{
    return int(std::count(m_kinds.begin(), m_kinds.end(), kind));
}

} // namespace nolt
