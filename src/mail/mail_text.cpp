/*
 * Keeps one placeholder table for both the editor menu and the substitution. addPlaceholderItems
 * turns each name into a menu action, and fillPlaceholders swaps each name for the field of a
 * PlaceholderValues at the same position.
 */
#include "mail/mail_text.h"

#include <QMenu>

namespace nolt {

const QStringList& placeholderNames()
{
    // Built once on the first call and returned by reference. The value array in fillPlaceholders
    // follows this order, so the two must change together.
    static const QStringList names{
        QStringLiteral("%%NAME%%"),      QStringLiteral("%%EMAIL%%"),   QStringLiteral("%%HOMEPHONE%%"),
        QStringLiteral("%%CELLPHONE%%"), QStringLiteral("%%ADDRESS%%"), QStringLiteral("%%CITY%%"),
        QStringLiteral("%%STATE%%"),     QStringLiteral("%%ZIPCODE%%"), QStringLiteral("%%COUNTRY%%"),
        QStringLiteral("%%PROGRAM%%"),   QStringLiteral("%%KEYLIST%%")};
    return names;
}

void addPlaceholderItems(QMenu& menu)
{
    for (const QString& name : placeholderNames()) {
        if (name == QLatin1String("%%PROGRAM%%") || name == QLatin1String("%%KEYLIST%%"))
            menu.addSeparator();
        menu.addAction(name)->setData(name);
    }
}

QString fillPlaceholders(QString text, const PlaceholderValues& v, bool withKeyList)
{
    const QString* values[] = {&v.name,  &v.email, &v.homePhone, &v.cellPhone, &v.address, &v.city,
                               &v.state, &v.zip,   &v.country,   &v.program,   &v.keyList};
    const QStringList& names = placeholderNames();
    // Leaving out only the last entry is how the key list is skipped; this relies on %%KEYLIST%%
    // staying last in the table.
    const int count = withKeyList ? int(names.size()) : int(names.size()) - 1;
    for (int i = 0; i < count; ++i)
        text.replace(names.at(i), *values[i], Qt::CaseSensitive);
    return text;
}

} // namespace nolt
