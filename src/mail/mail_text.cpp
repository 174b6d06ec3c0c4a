#include "mail/mail_text.h"

#include <QPlainTextEdit>

namespace nolt {

const QStringList& placeholderNames()
{
    static const QStringList names{
        QStringLiteral("%%NAME%%"),      QStringLiteral("%%EMAIL%%"),   QStringLiteral("%%HOMEPHONE%%"),
        QStringLiteral("%%CELLPHONE%%"), QStringLiteral("%%ADDRESS%%"), QStringLiteral("%%CITY%%"),
        QStringLiteral("%%STATE%%"),     QStringLiteral("%%ZIPCODE%%"), QStringLiteral("%%COUNTRY%%"),
        QStringLiteral("%%PROGRAM%%"),   QStringLiteral("%%KEYLIST%%")};
    return names;
}

QString fillPlaceholders(QString text, const PlaceholderValues& v, bool withKeyList)
{
    const QString* values[] = {&v.name,  &v.email, &v.homePhone, &v.cellPhone, &v.address, &v.city,
                               &v.state, &v.zip,   &v.country,   &v.program,   &v.keyList};
    const QStringList& names = placeholderNames();
    const int count = withKeyList ? int(names.size()) : int(names.size()) - 1;
    for (int i = 0; i < count; ++i)
        text.replace(names.at(i), *values[i], Qt::CaseSensitive);
    return text;
}

QString editorText(const QPlainTextEdit& editor)
{
    QString text = editor.toPlainText();
    text.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    return text;
}

void setEditorText(QPlainTextEdit& editor, const QString& text)
{
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    editor.setPlainText(shown);
}

} // namespace nolt
