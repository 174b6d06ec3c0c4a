/*
 * Reads the server's answer groups into plain structs, one static read per struct. Each read works
 * through Document: it selects a group, then reads keys with defaults or walks the group's values
 * in order. Flat value lists are cut into fixed-size records by position, and a short tail is
 * handled differently by each reader: forEachRecord pads it with empty values, TemplateEntry and
 * QueuedMail drop it, and ProgramUsers keeps it and flags it. ServerDetails::applyTo copies part
 * of what was read into the session.
 */
#include "service/answers.h"

#include "common/session.h"
#include "common/text.h"
#include "service/answer.h"
#include "service/document.h"

#include <array>

namespace nolt {

namespace {

// The records of the selected group, N values each, in order; a record cut short by the end of the group
// keeps what it has, the values after it empty. visit gets each record.
template <std::size_t N, typename Visit>
void forEachRecord(Document& document, const QString& group, Visit visit)
{
    if (!document.selectGroup(group) || !document.startEnumeration())
        return;
    std::array<QString, N> values;
    // Each pass takes one value as the start of a record, and once the values run out mid-record
    // the rest stay empty. With N = 3 and five values, the records are (a, b, c) and (d, e,
    // empty).
    while (document.next()) {
        values[0] = document.currentValue();
        for (std::size_t i = 1; i < N; ++i)
            values[i] = document.next() ? document.currentValue() : QString();
        visit(values);
    }
}

std::optional<QString> optionalText(const Document& document, const QString& key)
{
    // A sentinel no server sends tells a missing key from an empty one.
    static const QString kMissing = QStringLiteral("\x01");
    const QString text = document.readText(key, kMissing);
    // Any text other than the sentinel, including an empty one, means the key is present.
    return text == kMissing ? std::nullopt : std::optional<QString>(text);
}

} // namespace

ServerDetails ServerDetails::read(const Answer& answer)
{
    ServerDetails details;
    Document document = answer.document();
    // A missing group leaves the reader at the top, as it always has.
    document.selectGroup(QStringLiteral("SERVER"));
    details.serverName = document.readText(QStringLiteral("serverName"), details.serverName);
    details.registrationsAllowed =
        document.readText(QStringLiteral("allowRegistrations"), QStringLiteral("no")) == QLatin1String("yes");
    details.connectPasswordDigest = document.readText(QStringLiteral("connectPassword"));
    // Only the exact text "2" gives protocol 2; "2.0" or a missing key gives 1.
    details.protocol = document.readText(QStringLiteral("protocol")) == QLatin1String("2") ? 2 : 1;
    details.batchCommands =
        document.readText(QStringLiteral("batchCommands")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    details.mailQueue = document.readText(QStringLiteral("mailQueue")) == QLatin1String("yes");
    details.userFields =
        document.readText(QStringLiteral("userFields")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    details.serverMessage = optionalText(document, QStringLiteral("serverMessage"));
    details.version = optionalText(document, QStringLiteral("version"));
    details.publicKey = document.readText(QStringLiteral("publicKey"));
    details.keyId = document.readText(QStringLiteral("keyID"));
    // deviceToken is read only when the DEVICE group exists; otherwise it stays empty.
    if (document.selectGroup(QStringLiteral("DEVICE")))
        details.deviceToken = document.readText(QStringLiteral("deviceToken"));
    details.programs = document.values(QStringLiteral("PROGRAMS"));
    return details;
}

void ServerDetails::applyTo(Session& session, const QString& serverUrl) const
{
    // Only the name, registrations, connect password, protocol with its server URL, batch
    // commands, mail queue and user fields are copied. The message, version, keys, device token
    // and programs are not.
    session.serverName = serverName;
    session.registrationsAllowed = registrationsAllowed;
    session.connectPasswordDigest = connectPasswordDigest;
    session.protocol = protocol;
    session.protocolServerUrl = serverUrl;
    session.batchCommands = batchCommands;
    session.mailQueue = mailQueue;
    session.userFields = userFields;
}

ProgramUsers ProgramUsers::read(const Answer& answer)
{
    ProgramUsers users;
    Document document = answer.document();
    users.found = document.selectGroup(QStringLiteral("PROGRAM"));
    users.ban = document.readText(QStringLiteral("ban"), users.ban);
    users.programId = leadingInteger(document.readText(QStringLiteral("programID"), QStringLiteral("-1")));
    const QStringList values = document.values(QStringLiteral("CLIENTS"));
    users.names.reserve(values.size() / 2 + 1);
    users.emails.reserve(values.size() / 2 + 1);
    // Values alternate between name and address. Five values give three names, the last with an
    // empty address, and cutShort is set.
    for (qsizetype i = 0; i < values.size(); i += 2) {
        users.names.append(values.at(i));
        users.emails.append(i + 1 < values.size() ? values.at(i + 1) : QString());
    }
    users.cutShort = values.size() % 2 != 0;
    return users;
}

ProgramSettings ProgramSettings::read(const Answer& answer)
{
    ProgramSettings settings;
    Document document = answer.document();
    document.selectGroup(QStringLiteral("PROGRAM"));
    bool known = false;
    // leaseDays stays unset when the key is missing or not a whole number, while serverLeaseDays
    // falls to 0 in that case.
    const int days = document.readText(QStringLiteral("leaseDays")).toInt(&known);
    if (known)
        settings.leaseDays = days;
    settings.serverLeaseDays = document.readText(QStringLiteral("serverLeaseDays")).toInt();
    return settings;
}

std::vector<IpRecord> IpRecord::read(const Answer& answer)
{
    std::vector<IpRecord> records;
    Document document = answer.document();
    // ipID, keyID, uses, programID, clientID, then the five shown.
    forEachRecord<10>(document, QStringLiteral("IPS"), [&](const std::array<QString, 10>& v) {
        records.push_back({leadingInteger(v[0]), v[5], v[6], v[7], v[8], v[9]});
    });
    return records;
}

std::vector<OveruseRecord> OveruseRecord::read(const Answer& answer)
{
    std::vector<OveruseRecord> records;
    Document document = answer.document();
    forEachRecord<3>(document, QStringLiteral("OVERUSE"), [&](const std::array<QString, 3>& v) {
        records.push_back({v[0], v[1], v[2]});
    });
    return records;
}

std::vector<TemplateEntry> TemplateEntry::read(const Answer& answer)
{
    std::vector<TemplateEntry> entries;
    Document document = answer.document();
    if (!document.selectGroup(QStringLiteral("TEMPLATES")) || !document.startEnumeration())
        return entries;
    while (document.next()) {
        const qint64 id = leadingInteger(document.currentValue());
        // An identifier with no name after it ends the reading.
        if (!document.next())
            break;
        entries.push_back({id, document.currentValue()});
    }
    return entries;
}

QList<QueuedMail> QueuedMail::read(const Answer& answer)
{
    const QStringList values = answer.document().values(QStringLiteral("MAILQUEUE"));
    QList<QueuedMail> mails;
    // The sixth value of each mail, the queued time, is stepped over but not kept. Thirteen values
    // give two mails, and the last value is dropped. tries is 0 when its value is not a number.
    for (qsizetype i = 0; i + 6 <= values.size(); i += 6)
        mails.append({values[i], values[i + 1], values[i + 2], values[i + 3].toLongLong(), values[i + 4]});
    return mails;
}

} // namespace nolt
