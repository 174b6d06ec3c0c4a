#pragma once

#include "service/commands.h"
#include "service/document.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <span>

namespace nolt {

// The five header values of a backup, each with the default a missing key reads as.
struct BackupHeader
{
    QString version = QStringLiteral("0");
    QString date = QStringLiteral("00/00/00");
    QString serverUrl;
    QString passwordDigest;
    QString accountName;
};

// One record group of a backup: its group name, the restore command that sends a record back (its first
// parameter names the kind), and the record's fields in file order, which are the command's other
// parameters.
struct BackupGroup
{
    const char* name;
    CommandView restore;
    std::span<const char* const> fields;
};

// The record groups in the order a restore sends them and the viewer fills its tabs.
std::span<const BackupGroup> backupGroups();
// How many of a group's fields every record holds: all but the user fields after the protocol's own, which
// follow them in the group's fields and which a record holds only when they have a value.
std::size_t ownFields(const BackupGroup& group);

// A backup file read into memory. Every stored line is Base64 of Base64 of one plain line; the plain
// document is parsed where it lies, so nothing decoded ever touches the disk.
class BackupFile final
{
public:
    // None when the file is absent, unreadable or empty: the caller stops without a message.
    static std::optional<BackupFile> open(const QString& path);
    // limit: the most decoded bytes that can be read (tests pass a small one).
    static BackupFile fromStored(const QByteArray& stored, qsizetype limit = Document::kMaxBytes);

    // The decoded text is more than the reader can hold: nothing of it was read, since a backup read short
    // would be restored short and reported complete.
    bool tooLarge() const { return m_tooLarge; }

    // Lines end in CR LF, CR or LF; each is decoded twice and the plain lines are joined with CR LF.
    static QByteArray decode(const QByteArray& stored);
    // Whether bytes begin like a stored backup: a first line of whole Base64 groups. An error text the
    // server sends in place of a backup ("no", "Invalid login.", an error page) never does.
    static bool startsLikeBackup(const QByteArray& head);

    BackupHeader header();

    // Records of a group in file order. An absent group has none; a trailing incomplete record is outside
    // the format and is dropped rather than sent half-filled.
    int recordCount(const BackupGroup& group);
    // visit gets the record's fields; returning false stops the enumeration.
    void forEachRecord(const BackupGroup& group, const std::function<bool(const QStringList&)>& visit);
    // The group's fields (indexes into its records) that hold something anywhere: every one of a record's
    // own, and those after them that some record has a value in.
    QList<qsizetype> heldFields(const BackupGroup& group);
    // The same records as the bytes the file holds, undecoded: what a restore sends back.
    void forEachStoredRecord(const BackupGroup& group,
                             const std::function<bool(const QList<QByteArray>&)>& visit);

private:
    explicit BackupFile(Document document, bool tooLarge = false)
        : m_document(std::move(document)), m_tooLarge(tooLarge)
    {
    }
    bool startGroup(const BackupGroup& group);
    template <typename Record, typename Read>
    void visitRecords(const BackupGroup& group, const std::function<bool(const Record&)>& visit, Read read);

    Document m_document;
    bool m_tooLarge = false;
};

} // namespace nolt
