// Feeds arbitrary bytes to everything in the console that reads what a server or a file hands it: the
// answer reader, the status line, the wire text rule, the tolerant Base64 decoder, the backup reader and
// the CSV reader. Each must end without a crash, a sanitizer report or a hang, whatever the bytes.
#include "service/backup_file.h"
#include "common/codec.h"
#include "common/csv.h"
#include "common/text.h"
#include "service/answer.h"
#include "service/document.h"

#include <cstddef>
#include <cstdint>

namespace {

void readDocument(const QByteArray& bytes)
{
    nolt::Document document = nolt::Document::fromBytes(bytes);
    for (const char* group : {"", "SERVER", "PROGRAMS", "CLIENTINFO", "KEYS", "IPS", "OVERUSE", "CLIENTS"}) {
        const QString name = QString::fromLatin1(group);
        document.selectGroup(name);
        document.readText(QStringLiteral("name"));
        document.readNumber(QStringLiteral("clientID"), -1);
        if (document.startEnumeration())
            while (document.next()) {
                document.currentValue();
                document.currentBytes();
            }
        document.values(name);
        document.valueCount(name);
    }
}

void readBackup(const QByteArray& bytes)
{
    nolt::BackupFile::startsLikeBackup(bytes);
    nolt::BackupFile backup = nolt::BackupFile::fromStored(bytes);
    backup.header();
    for (const nolt::BackupGroup& group : nolt::backupGroups()) {
        backup.forEachRecord(group, [](const QStringList&) { return true; });
        backup.forEachStoredRecord(group, [](const QList<QByteArray>&) { return true; });
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the reader, so one corpus grows inputs for all of them.
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    switch (data[0] % 4) {
    case 0:
        readDocument(bytes);
        nolt::firstLine(bytes);
        break;
    case 1:
        readBackup(bytes);
        break;
    case 2:
        nolt::tolerantBase64Decode(bytes);
        nolt::decodeWireText(bytes);
        nolt::leadingInteger(QString::fromLatin1(bytes));
        break;
    case 3:
        nolt::csv::read(bytes);
        break;
    }
    return 0;
}
