/*
 * Builds a program table's header names once and matches a file's headers against them by a
 * normalised form that keeps only letters and digits, lowercased, so "E-mail" and "email" name the
 * same column.
 */
#include "data/program_table.h"

namespace nolt::data {

const QStringList& columnNames()
{
    static const QStringList names = [] {
        QStringList all;
        for (const UserField& field : kUserFields)
            all.append(QString::fromLatin1(field.wire));
        all << "notes"
            << "regKey"
            << "used"
            << "useAmount"
            << "countAmount"
            << "keyBanned"
            << "firstIP"
            << "expirationDate"
            << "keyNotes";
        // Callers index this list by Column, so its length must equal ColumnCount.
        Q_ASSERT(all.size() == ColumnCount);
        return all;
    }();
    return names;
}

QString normalisedHeader(const QString& header)
{
    QString out;
    out.reserve(header.size());
    for (const QChar c : header)
        if (c.isLetterOrNumber())
            out.append(c.toLower());
    // A spreadsheet's own word for the key column.
    if (out == QLatin1String("key"))
        return QStringLiteral("regkey");
    return out;
}

bool serverKeptHeader(const QString& header)
{
    const QString name = normalisedHeader(header);
    // Each of these names is normalised too, so a header "first ip" or "FIRSTIP" matches
    // "firstIP".
    for (const int column : {int(Used), int(CountAmount), int(FirstIp)})
        if (name == normalisedHeader(columnNames().at(column)))
            return true;
    return false;
}

} // namespace nolt::data
