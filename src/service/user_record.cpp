/*
 * Turns a getClientData answer into a UserRecord: its identifiers, each field of kUserFields by
 * wire name, the notes flag, and the KEYS group split into keys of nine values each. A key cut
 * short ends the list and is marked incomplete, and completeKeys counts only the whole ones.
 * saveClientValues builds saveClient's value list, sending a server's own field only when it
 * differs from its value before.
 */
#include "service/user_record.h"

#include "service/answer.h"
#include "service/document.h"
#include "service/service_client.h"

namespace nolt {

namespace {

constexpr int kKeyValues = 9;

} // namespace

UserRecord UserRecord::read(const Answer& answer)
{
    return read(answer.document());
}

UserRecord UserRecord::read(Document document)
{
    UserRecord record;
    // A missing group leaves the reader where it was, as the form has always read it.
    record.found = document.selectGroup(QStringLiteral("CLIENTINFO"));
    // The numbers and fields are read even when the group is missing, from wherever the reader
    // stands.
    record.clientId = document.readNumber(QStringLiteral("clientID"), -1);
    record.programId = document.readNumber(QStringLiteral("programID"), -1);
    record.fields.reserve(qsizetype(kUserFields.size()));
    for (const UserField& field : kUserFields)
        record.fields.append(document.readText(QLatin1String(field.wire)));
    record.hasNotes = document.readText(QStringLiteral("hasNotes")) == QLatin1String("Yes");

    // Counting the group's values selects it: the key list is sized once, and read from the group found.
    const qsizetype keyValues = document.valueCount(QStringLiteral("KEYS"));
    if (keyValues == 0 || !document.startEnumeration())
        return record;
    // Rounds up. For example, 20 values reserve 3 keys: two whole keys and a third with only 2
    // values.
    record.keys.reserve(std::size_t((keyValues + kKeyValues - 1) / kKeyValues));
    while (document.next()) {
        KeyRecord key;
        QString* const values[kKeyValues] = {&key.key,         &key.used,       &key.useAmount,
                                             &key.countAmount, &key.banned,     &key.firstIp,
                                             &key.hasNotes,    &key.expiration, &key.expiresSoon};
        *values[0] = document.currentValue();
        for (int i = 1; i < kKeyValues; ++i) {
            // A value list that runs out mid-key marks that key incomplete; it is still kept, and
            // reading stops after it.
            if (!document.next()) {
                key.complete = false;
                break;
            }
            *values[i] = document.currentValue();
        }
        record.keys.push_back(std::move(key));
        if (!record.keys.back().complete)
            break;
    }
    return record;
}

QString UserRecord::field(const char* wire) const
{
    const qsizetype index = userFieldIndex(std::string_view(wire));
    // A name missing from kUserFields, or a record holding fewer fields, gives an empty string.
    return index >= 0 && index < fields.size() ? fields.at(index) : QString();
}

QList<Value> saveClientValues(const QString& program, qint64 clientId, const QStringList& fields,
                              const QStringList& before)
{
    QList<Value> values{program, clientId};
    for (std::size_t i = 0; i < kUserFields.size(); ++i) {
        // QStringList::value gives an empty string past the end, so a short list sends empty
        // values.
        const QString value = fields.value(qsizetype(i));
        // Only a server's own field is sent as absent when it is unchanged; a protocol field is
        // always sent.
        if (isExtraUserField(i) && value == before.value(qsizetype(i)))
            values.append(Value::absent());
        else
            values.append(value);
    }
    return values;
}

qsizetype UserRecord::completeKeys() const
{
    // With an incomplete last key, three keys count as 2; an empty list counts as 0.
    return keys.empty() || keys.back().complete ? qsizetype(keys.size()) : qsizetype(keys.size()) - 1;
}

} // namespace nolt
