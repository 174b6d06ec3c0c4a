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

// Indexes from this size on are kept for the next document (small ones come from the allocator's reuse).
constexpr size_t kSpareEntries = 16 * 1024;

} // namespace

std::vector<Document::Entry>& Document::spareIndex()
{
    // The largest index of a document closed on this thread. A large answer read again (every Load program
    // of a program with many users) then writes into pages that are already mapped, instead of mapping and
    // faulting fresh ones on each parse.
    thread_local std::vector<Entry> spare;
    return spare;
}

Document::~Document()
{
    std::vector<Entry>& spare = spareIndex();
    if (m_entries.capacity() >= kSpareEntries && m_entries.capacity() > spare.capacity()) {
        m_entries.clear();
        spare.swap(m_entries);
    }
}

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
    const int size = static_cast<int>(std::min<qsizetype>(m_bytes.size(), kMaxBytes));
    int pos = 0;
    if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0)
        pos = 3; // only the document's first bytes can be the mark
    m_first = pos;
    // Answers are line-dense; one entry per ~24 bytes is a cheap upper guess that avoids regrowth.
    const size_t guess = static_cast<size_t>(size / 24 + 4);
    std::vector<Entry>& spare = spareIndex();
    if (guess >= kSpareEntries && spare.capacity() >= guess)
        m_entries.swap(spare);
    m_entries.clear();
    m_entries.reserve(guess);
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
            m_entries.push_back(
                {static_cast<quint32>(nameStart), static_cast<quint32>(nameEnd - nameStart) | kGroupFlag});
            continue;
        }
        const void* equals = std::memchr(data + start, '=', static_cast<size_t>(lineEnd - start));
        int valueStart = equals ? static_cast<int>(static_cast<const char*>(equals) - data) + 1 : lineEnd;
        while (valueStart < lineEnd && isBlank(data[valueStart]))
            ++valueStart;
        m_entries.push_back({static_cast<quint32>(valueStart), static_cast<quint32>(lineEnd - valueStart)});
    }
}

bool Document::nameEquals(const Entry& entry, const QByteArray& name) const
{
    const char* data = m_bytes.constData();
    int start = static_cast<int>(entry.start);
    int end = start + entry.size();
    if (!entry.isGroup()) {
        // A key's name is the start of its line up to the first "=" (or the whole line when it has none),
        // blanks removed at both ends; the value starts after that "=".
        const int valueStart = start;
        start = valueStart;
        while (start > m_first && data[start - 1] != '\n' && data[start - 1] != '\r')
            --start;
        while (start < valueStart && isBlank(data[start]))
            ++start;
        end = start;
        while (end < valueStart && data[end] != '=')
            ++end;
        while (end > start && isBlank(data[end - 1]))
            --end;
    }
    return end - start == name.size() &&
           asciiEqualNoCase(data + start, name.constData(), static_cast<int>(name.size()));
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
        if (m_entries[i].isGroup() && nameEquals(m_entries[i], wanted)) {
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
        if (entry.isGroup())
            break;
        if (nameEquals(entry, wanted))
            return &entry;
    }
    return nullptr;
}

QString Document::readText(const QString& key, const QString& defaultText) const
{
    const Entry* entry = findKey(key);
    return entry ? decode(static_cast<int>(entry->start), entry->size()) : defaultText;
}

qint64 Document::readNumber(const QString& key, qint64 defaultNumber) const
{
    const Entry* entry = findKey(key);
    return entry ? leadingInteger(decode(static_cast<int>(entry->start), entry->size())) : defaultNumber;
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
    if (following >= static_cast<int>(m_entries.size()) || m_entries[following].isGroup()) {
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
    return decode(static_cast<int>(entry.start), entry.size());
}

QByteArray Document::currentBytes() const
{
    if (!m_enumerating || m_cursor < 0 || m_cursor >= static_cast<int>(m_entries.size()))
        return {};
    const Entry& entry = m_entries[m_cursor];
    return trimmed(static_cast<int>(entry.start), entry.size()).toByteArray();
}

bool Document::hasFollowing() const
{
    const int following = m_cursor + 1;
    return m_enumerating && following < static_cast<int>(m_entries.size()) && !m_entries[following].isGroup();
}

bool Document::currentNameIs(const char* name) const
{
    if (!m_enumerating || m_cursor < 0 || m_cursor >= static_cast<int>(m_entries.size()))
        return false;
    return nameEquals(m_entries[m_cursor], QByteArray::fromRawData(name, qsizetype(std::strlen(name))));
}

bool Document::followingNameIs(const char* name) const
{
    return hasFollowing() &&
           nameEquals(m_entries[m_cursor + 1], QByteArray::fromRawData(name, qsizetype(std::strlen(name))));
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
    while (end < static_cast<int>(m_entries.size()) && !m_entries[end].isGroup())
        ++end;
    return end - m_selected - 1;
}

} // namespace nolt
