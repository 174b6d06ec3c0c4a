#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace nolt {

// Reader for the answers' "[GROUP]" / "key = value" documents and for decoded backups. The bytes are
// parsed once into entry offsets; values are decoded to text only when read, so a group of 100,000
// records costs one pass over the bytes and no per-entry allocation.
class Document final
{
public:
    Document() = default;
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

    // Every value of a group in file order (empty when the group is missing). Changes the selection.
    QStringList values(const QString& group);
    // How many values that group holds, nothing decoded. Changes the selection.
    qsizetype valueCount(const QString& group);

private:
    enum class Kind : unsigned char
    {
        Group,
        Key
    };
    struct Entry
    {
        Kind kind;
        int nameStart;
        int nameLength;
        int valueStart;
        int valueLength;
    };

    void parse();
    bool nameEquals(const Entry& entry, const QByteArray& name) const;
    QByteArrayView trimmed(int start, int length) const;
    QString decode(int start, int length) const;
    const Entry* findKey(const QString& key) const;

    QByteArray m_bytes;
    std::vector<Entry> m_entries;
    int m_selected = -1; // index of the selected group entry, -1 for the top
    bool m_missing = false;
    int m_cursor = -1;
    bool m_enumerating = false;
};

} // namespace nolt
