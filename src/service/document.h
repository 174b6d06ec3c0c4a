#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <limits>
#include <optional>
#include <vector>

namespace nolt {

// Reader for the answers' "[GROUP]" / "key = value" documents and for decoded backups. The bytes are
// parsed once into entry offsets; values are decoded to text only when read, so a group of 100,000
// records costs one pass over the bytes and no per-entry allocation.
class Document final
{
public:
    // The most bytes a document can hold: entries are indexed by 32-bit offsets. Bytes past it are not read.
    static constexpr qsizetype kMaxBytes = std::numeric_limits<int>::max();

    Document() = default;
    Document(const Document&) = default;
    Document(Document&&) noexcept = default;
    Document& operator=(const Document&) = default;
    Document& operator=(Document&&) noexcept = default;
    ~Document();
    static Document fromBytes(QByteArray bytes);
    // None when the file cannot be opened; an empty file gives a document without entries.
    static std::optional<Document> openFile(const QString& path);

    // An empty name selects the top (the keys before the first group). Names compare ASCII
    // case-insensitively; the first matching group wins. A name that is not found sets the missing flag and
    // keeps the selection.
    bool selectGroup(const QString& name);
    bool groupMissing() const { return m_missing; }

    QString readText(const QString& key, const QString& defaultText = {}) const;
    qint64 readNumber(const QString& key, qint64 defaultNumber) const;

    // Enumeration of the selected group, value by value; key names play no part.
    bool startEnumeration();
    bool next();
    QString currentValue() const;
    // The current value's bytes as they stand (outer blanks removed), for sending back unchanged.
    QByteArray currentBytes() const;
    // Whether the current key, or the one next() would step to, has this name (compared as group names
    // are); false where there is none.
    bool currentNameIs(const char* name) const;
    bool followingNameIs(const char* name) const;
    // Whether next() would step to another value of the group.
    bool hasFollowing() const;

    // Every value of a group in file order (empty when the group is missing). Changes the selection.
    QStringList values(const QString& group);
    // How many values that group holds, nothing decoded. Changes the selection.
    qsizetype valueCount(const QString& group);

private:
    // Eight bytes per line: a million-record answer has two million entries, and a wider index outgrows
    // what the allocator keeps for reuse. A key keeps only its value; its name is found again from the
    // bytes before the value when a look-up compares it, which reads a few bytes for a handful of keys.
    struct Entry
    {
        quint32 start;  // a key's value (blanks before it skipped), or a group's name
        quint32 length; // its length, kGroupFlag set for a group
        bool isGroup() const { return (length & kGroupFlag) != 0; }
        int size() const { return static_cast<int>(length & ~kGroupFlag); }
    };
    static constexpr quint32 kGroupFlag = 0x80000000u;

    void parse();
    bool nameEquals(const Entry& entry, const QByteArray& name) const;
    QByteArrayView trimmed(int start, int length) const;
    QString decode(int start, int length) const;
    const Entry* findKey(const QString& key) const;
    static std::vector<Entry>& spareIndex();

    QByteArray m_bytes;
    int m_first = 0; // where the first line starts, after a byte-order mark
    std::vector<Entry> m_entries;
    int m_selected = -1; // index of the selected group entry, -1 for the top
    bool m_missing = false;
    int m_cursor = -1;
    bool m_enumerating = false;
};

} // namespace nolt
