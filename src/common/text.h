#pragma once

#include <QByteArray>
#include <QString>

namespace nolt {

// Wire bytes to text: UTF-8 when the bytes are valid UTF-8, else Latin-1, so old servers that send
// Latin-1 still show their accents and nothing is ever dropped.
QString decodeWireText(const char* data, qsizetype length);
inline QString decodeWireText(const QByteArray& bytes)
{
    return decodeWireText(bytes.constData(), bytes.size());
}

// Multi-line values travel with "~|~" in place of each CR; a LF after the CR stays.
QString toLineMarkers(const QString& text);
QString fromLineMarkers(const QString& text);
// An e-mail body travels with "<br />" in place of each CR.
QString toMailBreaks(const QString& text);

// Lines of a message joined by CR, as every multi-line message of the console is written.
QString joinLines(std::initializer_list<QString> lines);

// "1 user", "3 users": a count and its noun, in the plural but for one.
QString counted(qint64 count, QStringView one, QStringView many);

// Case folding for the user search and the server suffix: Unicode-aware, so "Æ" matches "æ".
QString foldCase(const QString& text);
// The server name with every blank removed, lower-cased: one remembered login per server name.
QString serverSuffix(const QString& serverName);

// Leading blanks, optional sign, digits; 0 when no digit leads.
qint64 leadingInteger(QStringView text);
// The longest leading part that reads as a decimal number (sign, fraction, exponent); 0 when none.
double leadingDecimal(QStringView text);

} // namespace nolt
