#include "service/document.h"

#include "common/text.h"

#include <QFile>

#include <cstring>

namespace nolt {

namespace {

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

inline bool asciiEqualNoCase(const char* a, const char* b, int length)
{
    for (int i = 0; i < length; ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

Document Document::fromBytes(QByteArray bytes)
{
    Document document;
    document.m_bytes = std::move(bytes);
    document.parse();
    return document;
}

std::optional<Document> Document::openFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return fromBytes(file.readAll());
}

void Document::parse()
{
    const char* data = m_bytes.constData();
    const int size = static_cast<int>(std::min<qsizetype>(m_bytes.size(), std::numeric_limits<int>::max()));
    int pos = 0;
    if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0)
        pos = 3; // only the document's first bytes can be the mark
    // Answers are line-dense; one entry per ~20 bytes is a cheap upper guess that avoids regrowth.
    m_entries.reserve(static_cast<size_t>(size / 24 + 4));
    // The next CR and LF are each found with memchr and remembered until passed, so the bytes are scanned
    // at memchr speed whichever line ends the document uses.
    const char* limit = data + size;
    const char* nextCr = nullptr;
    const char* nextLf = nullptr;
    const auto findFrom = [limit](const char* from, char c) {
        const void* hit = std::memchr(from, c, static_cast<size_t>(limit - from));
        return hit ? static_cast<const char*>(hit) : limit;
    };
    while (pos < size) {
        const char* lineStart = data + pos;
        if (!nextCr || nextCr < lineStart)
            nextCr = findFrom(lineStart, '\r');
        if (!nextLf || nextLf < lineStart)
            nextLf = findFrom(lineStart, '\n');
        const char* endPtr = std::min(nextCr, nextLf);
        const int lineEnd = static_cast<int>(endPtr - data);
        int start = pos;
        pos = lineEnd + 1;
        while (start < lineEnd && isBlank(data[start]))
            ++start;
        if (start == lineEnd)
            continue;
        const char first = data[start];
        if (first == ';')
            continue; // comments are never read, and every walk skips them, so they are not kept
        if (first == '[') {
            const int nameStart = start + 1;
            const void* close = std::memchr(data + nameStart, ']', static_cast<size_t>(lineEnd - nameStart));
            const int nameEnd = close ? static_cast<int>(static_cast<const char*>(close) - data) : lineEnd;
            m_entries.push_back({Kind::Group, nameStart, nameEnd - nameStart, 0, 0});
            continue;
        }
        const void* equals = std::memchr(data + start, '=', static_cast<size_t>(lineEnd - start));
        int nameEnd = equals ? static_cast<int>(static_cast<const char*>(equals) - data) : lineEnd;
        int valueStart = equals ? nameEnd + 1 : lineEnd;
        while (nameEnd > start && isBlank(data[nameEnd - 1]))
            --nameEnd;
        while (valueStart < lineEnd && isBlank(data[valueStart]))
            ++valueStart;
        m_entries.push_back({Kind::Key, start, nameEnd - start, valueStart, lineEnd - valueStart});
    }
}

bool Document::nameEquals(const Entry& entry, const QByteArray& name) const
{
    return entry.nameLength == name.size() &&
           asciiEqualNoCase(m_bytes.constData() + entry.nameStart, name.constData(), entry.nameLength);
}

QByteArrayView Document::trimmed(int start, int length) const
{
    const char* data = m_bytes.constData();
    int end = start + length;
    while (start < end && isBlank(data[start]))
        ++start;
    while (end > start && isBlank(data[end - 1]))
        --end;
    return QByteArrayView(data + start, end - start);
}

QString Document::decode(int start, int length) const
{
    // The mark at the document's start says UTF-8, and the per-value rule already reads valid UTF-8 as
    // such; a value that is not valid UTF-8 is still read as Latin-1 rather than losing characters.
    const QByteArrayView value = trimmed(start, length);
    return decodeWireText(value.data(), value.size());
}

bool Document::selectGroup(const QString& name)
{
    m_enumerating = false;
    if (name.isEmpty()) {
        m_selected = -1;
        m_missing = false;
        return true;
    }
    const QByteArray wanted = name.toUtf8();
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].kind == Kind::Group && nameEquals(m_entries[i], wanted)) {
            m_selected = static_cast<int>(i);
            m_missing = false;
            return true;
        }
    }
    m_missing = true;
    return false;
}

const Document::Entry* Document::findKey(const QString& key) const
{
    if (m_missing)
        return nullptr;
    const QByteArray wanted = key.toUtf8();
    for (size_t i = static_cast<size_t>(m_selected + 1); i < m_entries.size(); ++i) {
        const Entry& entry = m_entries[i];
        if (entry.kind == Kind::Group)
            break;
        if (nameEquals(entry, wanted))
            return &entry;
    }
    return nullptr;
}

QString Document::readText(const QString& key, const QString& defaultText) const
{
    const Entry* entry = findKey(key);
    return entry ? decode(entry->valueStart, entry->valueLength) : defaultText;
}

qint64 Document::readNumber(const QString& key, qint64 defaultNumber) const
{
    const Entry* entry = findKey(key);
    return entry ? leadingInteger(decode(entry->valueStart, entry->valueLength)) : defaultNumber;
}

bool Document::startEnumeration()
{
    if (m_missing) {
        m_enumerating = false;
        return false;
    }
    m_cursor = m_selected;
    m_enumerating = true;
    return true;
}

bool Document::next()
{
    if (!m_enumerating)
        return false;
    const int following = m_cursor + 1;
    if (following >= static_cast<int>(m_entries.size()) || m_entries[following].kind == Kind::Group) {
        m_enumerating = false;
        return false;
    }
    m_cursor = following;
    return true;
}

QString Document::currentValue() const
{
    if (!m_enumerating || m_cursor < 0 || m_cursor >= static_cast<int>(m_entries.size()))
        return {};
    const Entry& entry = m_entries[m_cursor];
    return decode(entry.valueStart, entry.valueLength);
}

QByteArray Document::currentBytes() const
{
    if (!m_enumerating || m_cursor < 0 || m_cursor >= static_cast<int>(m_entries.size()))
        return {};
    const Entry& entry = m_entries[m_cursor];
    return trimmed(entry.valueStart, entry.valueLength).toByteArray();
}

QStringList Document::values(const QString& group)
{
    QStringList result;
    result.reserve(valueCount(group));
    if (!startEnumeration())
        return result;
    while (next())
        result.append(currentValue());
    return result;
}

qsizetype Document::valueCount(const QString& group)
{
    if (!selectGroup(group))
        return 0;
    int end = m_selected + 1;
    while (end < static_cast<int>(m_entries.size()) && m_entries[end].kind != Kind::Group)
        ++end;
    return end - m_selected - 1;
}

} // namespace nolt
