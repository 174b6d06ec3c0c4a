#include "common/text.h"

#include <QLocale>
#include <QRegularExpression>

#include <limits>

namespace nolt {

bool isValidUtf8(const char* data, qsizetype length)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const auto* end = p + length;
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int follow;
        unsigned int minimum;
        unsigned int code;
        if ((c & 0xE0) == 0xC0) {
            follow = 1, minimum = 0x80, code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            follow = 2, minimum = 0x800, code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            follow = 3, minimum = 0x10000, code = c & 0x07;
        } else {
            return false;
        }
        if (end - p <= follow)
            return false;
        for (int i = 1; i <= follow; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i] & 0x3F);
        }
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        p += follow + 1;
    }
    return true;
}

QString decodeWireText(const char* data, qsizetype length)
{
    bool ascii = true;
    for (qsizetype i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(data[i]) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii || !isValidUtf8(data, length))
        return QString::fromLatin1(data, length);
    return QString::fromUtf8(data, length);
}

QString toLineMarkers(const QString& text)
{
    QString result = text;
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

QString joinLines(std::initializer_list<QString> lines)
{
    QString result;
    bool first = true;
    for (const QString& line : lines) {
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
    return suffix.toLower();
}

qint64 leadingInteger(QStringView text)
{
    qsizetype i = 0;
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
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            break; // saturate rather than overflow on absurd input
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

double leadingDecimal(QStringView text)
{
    // strtod would follow the process locale (Qt sets it from the environment), so the prefix is cut here
    // and read in the C locale.
    static const QRegularExpression number(
        QStringLiteral("^[ \\t]*([+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?)"));
    const auto match = number.match(text.toString());
    if (!match.hasMatch())
        return 0.0;
    bool ok = false;
    const double value = QLocale::c().toDouble(match.captured(1), &ok);
    return ok ? value : 0.0;
}

} // namespace nolt
