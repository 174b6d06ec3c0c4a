#pragma once

#include <QString>
#include <QStringList>

#include "service/user_fields.h"

#include <vector>

namespace nolt {

struct Answer;
class Document;
class Value;

// One record of the answer's "KEYS": nine values, the key first. The last record may be cut short by the
// end of the group; it still makes a row of the key list with what it has.
struct KeyRecord
{
    QString key;
    QString used;
    QString useAmount;
    QString countAmount;
    QString banned;
    QString firstIp;
    QString hasNotes;
    QString expiration; // days since 1970, "0" for never
    QString expiresSoon;
    bool complete = true; // all nine values were there
};

// The answer to "getClientData": the user's fields (in kUserFields order), the identifiers the user's
// other commands name, and the user's key records.
struct UserRecord
{
    bool found = false; // the answer held a "CLIENTINFO" group
    qint64 clientId = -1;
    qint64 programId = -1;
    QStringList fields;
    bool hasNotes = false;
    std::vector<KeyRecord> keys;

    static UserRecord read(const Answer& answer);
    static UserRecord read(Document document);
    // A field by its wire name; empty for none.
    QString field(const char* wire) const;
    // The key records that are whole.
    qsizetype completeKeys() const;
};

// The values of "saveClient" for a user's fields, given in the table's order. A field after the protocol's
// own goes only when it differs from before (the fields as loaded; none for a new user), so that clearing
// one is sent and an unchanged one is not.
QList<Value> saveClientValues(const QString& program, qint64 clientId, const QStringList& fields,
                              const QStringList& before = {});

} // namespace nolt
