#pragma once

#include <QByteArray>
#include <QString>

namespace nolt {

// MD5 as 32 lower-case hex digits of the UTF-8 bytes: the form of every password on the wire.
QString md5Hex(const QString& text);

QByteArray base64Encode(const QByteArray& bytes);
// Backups are decoded leniently, as they always were: groups of four characters, a trailing remainder of
// one to three characters ignored, no character checked, and the result ends at its first zero byte.
QByteArray tolerantBase64Decode(const char* data, qsizetype length);
inline QByteArray tolerantBase64Decode(const QByteArray& text)
{
    return tolerantBase64Decode(text.constData(), text.size());
}

// A date value is seconds since 1970-01-01 taken as calendar time, shown "mm/dd/yy" with no time zone.
QString formatDateValue(qint64 seconds);

} // namespace nolt
