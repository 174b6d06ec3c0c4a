#include "service/backup_file.h"

#include "common/codec.h"

#include <QFile>

#include <array>
#include <cstring>

namespace nolt {

namespace {

// A record's fields are its restore command's parameters after the first, which names the kind.
constexpr BackupGroup groupOf(const char* name, const CommandView& restore)
{
    return {name, restore, restore.params.subspan(1)};
}

const std::array<BackupGroup, 5> kGroups{
    groupOf("TEMPLATES", cmd::restoreTemplate),
    groupOf("PROGRAMS", cmd::restoreProgram),
    groupOf("CLIENTS", cmd::restoreClient),
    groupOf("KEYS", cmd::restoreKey),
    groupOf("IPS", cmd::restoreIP),
};

} // namespace

std::span<const BackupGroup> backupGroups()
{
    return kGroups;
}

std::size_t ownFields(const BackupGroup& group)
{
    std::size_t own = group.fields.size();
    while (own > 0 && extraUserField(group.fields[own - 1]))
        --own;
    return own;
}

bool BackupFile::startsLikeBackup(const QByteArray& head)
{
    qsizetype length = 0;
    for (const char c : head) {
        if (c == '\r' || c == '\n')
            break;
        const bool base64 = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '+' || c == '/' || c == '=';
        if (!base64)
            return false;
        ++length;
    }
    // Whole groups of four: short status words ("no", "yes", "exists") are Base64 letters too. A first line
    // longer than the bytes seen passes, as the transport hands over a whole number of groups (64 bytes).
    return length > 0 && length % 4 == 0;
}

QByteArray BackupFile::decode(const QByteArray& stored)
{
    const char* data = stored.constData();
    const char* const limit = data + stored.size();
    QByteArray plain;
    // Two Base64 layers make the plain text 9/16 of the stored size, plus CR LF per line.
    plain.reserve(stored.size() * 9 / 16 + stored.size() / 16 + 64);
    const char* nextCr = nullptr;
    const char* nextLf = nullptr;
    const auto findFrom = [limit](const char* from, char c) {
        const void* hit = std::memchr(from, c, static_cast<size_t>(limit - from));
        return hit ? static_cast<const char*>(hit) : limit;
    };
    const char* line = data;
    while (line < limit) {
        if (!nextCr || nextCr < line)
            nextCr = findFrom(line, '\r');
        if (!nextLf || nextLf < line)
            nextLf = findFrom(line, '\n');
        const char* end = std::min(nextCr, nextLf);
        if (end > line) {
            const QByteArray once = tolerantBase64Decode(line, end - line);
            plain += tolerantBase64Decode(once);
        }
        plain += "\r\n";
        line = end + 1;
        if (end < limit && *end == '\r' && line < limit && *line == '\n')
            ++line;
    }
    return plain;
}

std::optional<BackupFile> BackupFile::open(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray stored = file.readAll();
    if (stored.isEmpty())
        return std::nullopt;
    return fromStored(stored);
}

BackupFile BackupFile::fromStored(const QByteArray& stored, qsizetype limit)
{
    QByteArray plain = decode(stored);
    if (plain.size() > limit)
        return BackupFile(Document(), true);
    return BackupFile(Document::fromBytes(std::move(plain)));
}

BackupHeader BackupFile::header()
{
    BackupHeader header;
    // A missing group keeps the previous selection, so each read is guarded by its own group's presence.
    const auto read = [this](const char* group, const char* key, const QString& fallback) {
        if (!m_document.selectGroup(QString::fromLatin1(group)))
            return fallback;
        return m_document.readText(QString::fromLatin1(key), fallback);
    };
    header.version = read("NOLT", "version", header.version);
    header.date = read("BACKUP", "date", header.date);
    header.serverUrl = read("BACKUP", "serverURL", header.serverUrl);
    header.passwordDigest = read("BACKUP", "password", header.passwordDigest);
    header.accountName = read("USER", "username", header.accountName);
    return header;
}

bool BackupFile::startGroup(const BackupGroup& group)
{
    return m_document.selectGroup(QString::fromLatin1(group.name)) && m_document.startEnumeration();
}

int BackupFile::recordCount(const BackupGroup& group)
{
    int count = 0;
    visitRecords<QList<QByteArray>>(
        group,
        [&count](const QList<QByteArray>&) {
            ++count;
            return true;
        },
        [](const Document&) { return QByteArray(); });
    return count;
}

// A record is the group's own fields, one line each, read by position as the format has always had them. A
// record whose first line carries the first field's name (as every server's backup does) also owns the lines
// after its own fields up to the next line of that name: fields a server keeps beyond the protocol's, read by
// name, and any name this reader does not know, passed over. A record cut short is dropped.
template <typename Record, typename Read>
void BackupFile::visitRecords(const BackupGroup& group, const std::function<bool(const Record&)>& visit,
                              Read read)
{
    if (!startGroup(group))
        return;
    const std::size_t own = ownFields(group);
    const char* const first = group.fields[0];
    Record record;
    record.reserve(static_cast<qsizetype>(group.fields.size()));
    for (;;) {
        record.clear();
        bool named = false;
        for (std::size_t f = 0; f < own; ++f) {
            if (!m_document.next())
                return;
            if (f == 0)
                named = m_document.currentNameIs(first);
            record.append(read(m_document));
        }
        record.resize(static_cast<qsizetype>(group.fields.size()));
        while (named && m_document.hasFollowing() && !m_document.followingNameIs(first)) {
            m_document.next();
            for (std::size_t f = own; f < group.fields.size(); ++f)
                if (m_document.currentNameIs(group.fields[f]))
                    record[qsizetype(f)] = read(m_document);
        }
        if (!visit(record))
            return;
    }
}

QList<qsizetype> BackupFile::heldFields(const BackupGroup& group)
{
    const qsizetype own = qsizetype(ownFields(group));
    QList<bool> held(qsizetype(group.fields.size()), false);
    if (own < held.size())
        forEachStoredRecord(group, [&](const QList<QByteArray>& record) {
            for (qsizetype f = own; f < record.size(); ++f)
                held[f] = held[f] || !record[f].isEmpty();
            return true;
        });
    QList<qsizetype> fields;
    for (qsizetype f = 0; f < held.size(); ++f)
        if (f < own || held[f])
            fields << f;
    return fields;
}

void BackupFile::forEachRecord(const BackupGroup& group, const std::function<bool(const QStringList&)>& visit)
{
    visitRecords(group, visit, [](const Document& d) { return d.currentValue(); });
}

void BackupFile::forEachStoredRecord(const BackupGroup& group,
                                     const std::function<bool(const QList<QByteArray>&)>& visit)
{
    visitRecords(group, visit, [](const Document& d) { return d.currentBytes(); });
}

} // namespace nolt
