/*
 * Small text helpers the console shares. They turn server bytes into text, swap CR line breaks for
 * the markers the server uses, build counted and multi-line messages, and read a number from the
 * start of a string without depending on the process locale.
 */
#include "common/text.h"

#include <QByteArrayView>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>

#include <limits>

namespace nolt {

QString decodeWireText(const char* data, qsizetype length)
{
    const QByteArrayView bytes(data, length);
    // Latin-1 maps every byte to a character, so invalid UTF-8 still decodes in full.
    if (!bytes.isValidUtf8())
        return QString::fromLatin1(data, length);
    // QString::fromUtf8 drops a leading U+FEFF as a byte-order mark; inside a value it is a character.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        // With ConvertInitialBom the leading EF BB BF becomes U+FEFF in the result instead of
        // being stripped.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        return decoder(bytes);
    }
    return QString::fromUtf8(data, length);
}

QString toLineMarkers(const QString& text)
{
    QString result = text;
    // Only CR is replaced, so "a\r\nb" becomes "a~|~\nb". fromLineMarkers turns it back into the
    // same text.
    return result.replace(QLatin1Char('\r'), QLatin1String("~|~"));
}

QString fromLineMarkers(const QString& text)
{
    QString result = text;
    return result.replace(QLatin1String("~|~"), QLatin1String("\r"));
}

QString toMailBreaks(const QString& text)
{
    QString result = text;
    return result.replace(QLatin1Char('\r'), QLatin1String("<br />"));
}

QString counted(qint64 count, QStringView one, QStringView many)
{
    // Only exactly 1 takes the singular, so 0 gives "0 users".
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? one : many).toString();
}

QString joinLines(std::initializer_list<QString> lines)
{
    QString result;
    bool first = true;
    for (const QString& line : lines) {
        // The separator goes only between lines: an empty list gives an empty string and a single
        // line gets no CR.
        if (!first)
            result += QLatin1Char('\r');
        result += line;
        first = false;
    }
    return result;
}

QString foldCase(const QString& text)
{
    return text.toCaseFolded();
}

QString serverSuffix(const QString& serverName)
{
    QString suffix = serverName;
    suffix.remove(QLatin1Char(' '));
    // "My Server" gives "myserver". This uses plain lower-casing, not foldCase.
    return suffix.toLower();
}

qint64 leadingInteger(QStringView text)
{
    qsizetype i = 0;
    // Only space and tab count as leading blanks. A line break before the digits gives 0.
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        const int digit = text[i].unicode() - '0';
        // The check stops the loop before value * 10 + digit could pass the qint64 maximum. The
        // value read so far is then returned and the remaining digits are ignored.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            break; // saturate rather than overflow on absurd input
        value = value * 10 + digit;
    }
    // "  -12abc" gives -12, and "abc" or a lone "-" gives 0.
    return negative ? -value : value;
}

double leadingDecimal(QStringView text)
{
    // strtod would follow the process locale (Qt sets it from the environment), so the prefix is cut here
    // and read in the C locale.
    static const QRegularExpression number(
        QStringLiteral("^[ \\t]*([+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?)"));
    // The pattern takes sign, digits, an optional fraction and an exponent: "  3.5e2kg" reads
    // "3.5e2" and gives 350. ".5" and "5." are both accepted.
    const auto match = number.match(text.toString());
    if (!match.hasMatch())
        return 0.0;
    bool ok = false;
    const double value = QLocale::c().toDouble(match.captured(1), &ok);
    // A captured prefix that the C locale still cannot convert gives 0, the same as no match.
    return ok ? value : 0.0;
}

} // namespace nolt
