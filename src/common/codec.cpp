/*
 * Small conversions used elsewhere: MD5 of UTF-8 text as hex, standard Base64 encoding, a lenient
 * Base64 decoder driven by a lookup table built at compile time, and UTC date formatting. The
 * decoder reads whole four-character groups only and stops at the first zero byte it produces.
 */
#include "common/codec.h"

#include <QCryptographicHash>
#include <QDateTime>

#include <array>

namespace nolt {

QString md5Hex(const QString& text)
{
    // toHex() gives lower-case digits, two per byte, 32 in all for MD5.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QByteArray base64Encode(const QByteArray& bytes)
{
    return bytes.toBase64();
}

namespace {

constexpr std::array<unsigned char, 256> makeDecodeTable()
{
    // Value-initialised, so every byte not set below, "=" included, decodes as 0.
    std::array<unsigned char, 256> table{};
    // Characters outside the alphabet read as 0, as the old decoder's table did.
    for (int c = 'A'; c <= 'Z'; ++c)
        table[c] = static_cast<unsigned char>(c - 'A');
    for (int c = 'a'; c <= 'z'; ++c)
        table[c] = static_cast<unsigned char>(c - 'a' + 26);
    for (int c = '0'; c <= '9'; ++c)
        table[c] = static_cast<unsigned char>(c - '0' + 52);
    table['+'] = 62;
    table['/'] = 63;
    return table;
}

constexpr auto kDecode = makeDecodeTable();

} // namespace

QByteArray tolerantBase64Decode(const char* data, qsizetype length)
{
    // Trailing characters past the last full group are dropped, e.g. length 10 gives 2 groups and
    // 6 bytes at most.
    const qsizetype groups = length / 4;
    QByteArray out;
    out.resize(groups * 3);
    char* o = out.data();
    const auto* in = reinterpret_cast<const unsigned char*>(data);
    qsizetype written = 0;
    for (qsizetype g = 0; g < groups; ++g, in += 4) {
        const unsigned int v =
            (kDecode[in[0]] << 18) | (kDecode[in[1]] << 12) | (kDecode[in[2]] << 6) | kDecode[in[3]];
        const char bytes[3] = {static_cast<char>(v >> 16), static_cast<char>((v >> 8) & 0xFF),
                               static_cast<char>(v & 0xFF)};
        // A "=" third character leaves one byte, a "=" fourth leaves two; the next group goes on.
        const int count = in[2] == '=' ? 1 : (in[3] == '=' ? 2 : 3);
        for (int i = 0; i < count; ++i) {
            // A zero byte ends the whole result at once, even inside a group.
            if (bytes[i] == '\0') {
                out.truncate(written);
                return out;
            }
            o[written++] = bytes[i];
        }
    }
    out.truncate(written);
    return out;
}

QString formatDateValue(qint64 seconds)
{
    // Taken as UTC, so 0 shows "01/01/70" wherever the program runs.
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("MM/dd/yy"));
}

} // namespace nolt
