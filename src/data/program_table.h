#pragma once

#include "service/user_fields.h"

#include <QString>
#include <QStringList>

namespace nolt::data {

// The columns of a program's file: one row per key, the user's fields repeated on each of the user's rows,
// and one row with empty key columns for a user without keys.
// The user's columns are the user record's fields, in the table's order (kUserFields); the ones the import
// names are found there.
enum Column : int
{
    Name = int(userFieldIndex("name")),
    Email = int(userFieldIndex("email")),
    Country = int(userFieldIndex("country")),
    Banned = int(kBanField),
    Notes = int(kUserFields.size()),
    RegKey,
    Used,
    UseAmount,
    CountAmount,
    KeyBanned,
    FirstIp,
    ExpirationDate,
    KeyNotes,
    ColumnCount
};

// Header names, also what the import matches a file's header against.
const QStringList& columnNames();

// Columns the server fills itself (by key checks); an import reads past them.
inline bool serverKept(int column)
{
    return column == Used || column == CountAmount || column == FirstIp;
}

// Whether a file's column is one of those (our own export's "used", "countAmount", "firstIP").
bool serverKeptHeader(const QString& header);

// "E-mail", "Home Phone" and "homephone" all name the same column.
QString normalisedHeader(const QString& header);

} // namespace nolt::data
