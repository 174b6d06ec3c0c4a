/*
 * Checks how a stored backup is turned back into its header and its groups of records. Each case
 * builds the stored bytes with storedBackup and loads them through BackupFile::fromStored or
 * BackupFile::open. It then reads the header, or walks a group's records through the two helpers
 * below. The helpers look a group up by name in backupGroups() and collect every record
 * forEachRecord hands over. The cases cover line ends, the case and order of header groups,
 * leftovers in decoding, grouping into whole records, fields the reader does not know, the size
 * limit, and absent or empty files.
 */
#include "backup_fixture.h"

#include "service/backup_file.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace nolt::test {
namespace {

// Finds the group description by exact, case-sensitive name, so a misspelt name throws instead of
// quietly reading nothing.
const BackupGroup& group(const char* name)
{
    for (const BackupGroup& g : backupGroups())
        if (QByteArray(g.name) == name)
            return g;
    throw std::logic_error("no such group");
}

// Collects the named group's records in the order the reader yields them. The callback returns
// true for each record, and the tests expect every record back, so true lets the walk go on.
std::vector<QStringList> records(BackupFile& backup, const char* name)
{
    std::vector<QStringList> result;
    backup.forEachRecord(group(name), [&](const QStringList& record) {
        result.push_back(record);
        return true;
    });
    return result;
}

TEST(BackupFile, HeaderReadsAnyLineEndAndDefaultsMissingKeys)
{
    // The same two lines are stored with CRLF, with CR alone and with LF alone, and each must give
    // the same header. Keys the file leaves out come back as the defaults checked below: a zero
    // date and empty strings.
    for (const QByteArray lineEnd : {"\r\n", "\r", "\n"}) {
        // The spaces around the equals sign are not part of the value, so the version reads as
        // 3.5.
        BackupFile backup = BackupFile::fromStored(storedBackup({"[NOLT]", "version = 3.5"}, lineEnd));
        const BackupHeader header = backup.header();
        EXPECT_EQ(header.version, "3.5");
        EXPECT_EQ(header.date, "00/00/00");
        EXPECT_EQ(header.serverUrl, "");
        EXPECT_EQ(header.passwordDigest, "");
        EXPECT_EQ(header.accountName, "");
    }
}

TEST(BackupFile, HeaderGroupsCompareWithoutCaseAndInAnyOrder)
{
    // The group names are lower case and come in a different order, with the version group last.
    // Every key must still be found.
    BackupFile backup = BackupFile::fromStored(storedBackup(
        {"[user]", "username=a@b.c", "[backup]", "date=01/02/03", "serverURL=http://x/y?access=yes",
         "password=0c9669ec677a29edba9daea8a68227df", "[nolt]", "version=3.4"}));
    const BackupHeader header = backup.header();
    EXPECT_EQ(header.version, "3.4");
    EXPECT_EQ(header.date, "01/02/03");
    EXPECT_EQ(header.serverUrl, "http://x/y?access=yes");
    EXPECT_EQ(header.passwordDigest, "0c9669ec677a29edba9daea8a68227df");
    EXPECT_EQ(header.accountName, "a@b.c");
}

TEST(BackupFile, DecodingDropsRemainderAndKeepsEmptyLines)
{
    // The first line's encoding is followed by xyz and an empty stored line. Decoding drops the
    // xyz remainder, keeps the empty line as an empty plain line and ends every line with CRLF.
    QByteArray stored = QByteArray("[NOLT]").toBase64().toBase64() + "xyz\r\n\r\n" +
                        QByteArray("version=2").toBase64().toBase64();
    EXPECT_EQ(BackupFile::decode(stored), "[NOLT]\r\n\r\nversion=2\r\n");
    // The decoded text still parses, with the version read across the empty line between the group
    // and its key.
    EXPECT_EQ(BackupFile::fromStored(stored).header().version, "2");
}

TEST(BackupFile, RecordsComeInFileOrderWholeRecordsOnly)
{
    // The three PROGRAMS lines a, b and c make one record, so the third record, which has only a
    // and b, is cut short. Values lose spaces and tabs at both ends, as Other Tool shows.
    BackupFile backup = BackupFile::fromStored(storedBackup({
        "[PROGRAMS]",  "a=1",       "b=Tool",  "c=No", "a=2", "b=  Other Tool\t", "c=Yes", "a=3", "b=partial",
        "[TEMPLATES]", "[KEYS]",    "k=7",     "k=3",  "k=1", "k=ABC-DEF",        "k=1",   "k=5", "k=2",
        "k=No",        "k=1.2.3.4", "k=n~|~m", "k=0",
    }));
    EXPECT_EQ(records(backup, "PROGRAMS"),
              (std::vector<QStringList>{{"1", "Tool", "No"}, {"2", "Other Tool", "Yes"}}));
    EXPECT_TRUE(records(backup, "TEMPLATES").empty());
    // CLIENTS does not exist here. Asking for it right after TEMPLATES, which was found, must
    // still give nothing.
    EXPECT_TRUE(records(backup, "CLIENTS").empty()); // absent group, after a present one was selected
    // The names written in the file (all k here) do not decide where a record ends. Eleven values
    // make exactly one KEYS record, and values such as n~|~m pass through as written.
    EXPECT_EQ(records(backup, "KEYS"), (std::vector<QStringList>{{"7", "3", "1", "ABC-DEF", "1", "5", "2",
                                                                  "No", "1.2.3.4", "n~|~m", "0"}}));
    // recordCount matches what forEachRecord yields and leaves out the cut-short third record.
    EXPECT_EQ(backup.recordCount(group("PROGRAMS")), 2);
}

TEST(BackupFile, TemplatesOfSixValuesAreTwoRecords)
{
    // Six lines make two records of three, even though the line names 1, 2 and 3 repeat. The ~|~
    // inside a value stays as written.
    BackupFile backup = BackupFile::fromStored(
        storedBackup({"[TEMPLATES]", "1=1", "2=Hello", "3=Dear %%NAME%%~|~Thanks", "1=2", "2=Bye", "3=x"}));
    EXPECT_EQ(records(backup, "TEMPLATES"),
              (std::vector<QStringList>{{"1", "Hello", "Dear %%NAME%%~|~Thanks"}, {"2", "Bye", "x"}}));
}

// A record that carries its first field's name owns the lines after its own fields up to the next record:
// fields a later server keeps, which a reader that does not know them passes over. A record cut short is
// still dropped.
TEST(BackupFile, NamedRecordsPassOverFieldsTheReaderDoesNotKnow)
{
    QByteArrayList lines{"[CLIENTS]"};
    // Writes one client as the thirteen lines from clientID to banned, followed by any extra lines
    // given in after.
    const auto user = [&lines](const QByteArray& id, const QByteArrayList& after) {
        lines << "clientID=" + id << "programID=1"
              << "name=U" + id << "email=u" + id + "@x.org";
        for (const char* field :
             {"homephone", "cellphone", "address", "city", "state", "zip", "country", "notes"})
            lines << QByteArray(field) + "=";
        lines << "banned=No" << after;
    };
    // User 1 is followed by two unknown fields, user 2 by none, and user 3 by one with an empty
    // value. The last clientID=4 starts a fourth record that stops after programID.
    user("1", {"company=ACME", "shoeSize=9"});
    user("2", {});
    user("3", {"later="});
    lines << "clientID=4"
          << "programID=1";
    BackupFile backup = BackupFile::fromStored(storedBackup(lines));
    const std::vector<QStringList> read = records(backup, "CLIENTS");
    // Only three records come back. The lines after banned are passed over, and the cut-short
    // fourth record is dropped.
    ASSERT_EQ(read.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const QString id = QString::number(i + 1);
        EXPECT_EQ(read[std::size_t(i)].mid(0, 4), (QStringList{id, "1", "U" + id, "u" + id + "@x.org"}));
        EXPECT_EQ(read[std::size_t(i)].size(), qsizetype(group("CLIENTS").fields.size()));
        // Index 12 is the thirteenth line written, banned. Checking it shows the extra lines did
        // not move any field of the next record.
        EXPECT_EQ(read[std::size_t(i)].at(12), "No");
    }
    EXPECT_EQ(backup.recordCount(group("CLIENTS")), 3);
}

// A text past what the reader holds would be read short and then restored short as if complete.
TEST(BackupFile, TextLargerThanTheReaderHoldsIsRefusedWhole)
{
    const QByteArray stored = storedBackup({"[NOLT]", "version=3.5", "[PROGRAMS]", "a=1", "b=Tool", "c=No"});
    // The limit given to fromStored is measured against the size of the decoded text. At exactly
    // that size the backup is read.
    const qsizetype size = BackupFile::decode(stored).size();
    BackupFile fits = BackupFile::fromStored(stored, size);
    EXPECT_FALSE(fits.tooLarge());
    EXPECT_EQ(records(fits, "PROGRAMS").size(), 1u);

    // One byte under the limit, the whole text is refused rather than read in part. No group
    // yields records and the header falls back to a version of 0.
    BackupFile over = BackupFile::fromStored(stored, size - 1);
    EXPECT_TRUE(over.tooLarge());
    EXPECT_EQ(over.recordCount(group("PROGRAMS")), 0);
    EXPECT_EQ(over.header().version, "0");
}

TEST(BackupFile, AbsentOrEmptyFileIsNoBackupAndNothingIsWritten)
{
    QTemporaryDir dir;
    const QString empty = dir.filePath("empty.ntsb");
    writeFile(empty, {});
    // An absent path and a zero-byte file both make open return an empty result.
    EXPECT_FALSE(BackupFile::open(dir.filePath("absent.ntsb")));
    EXPECT_FALSE(BackupFile::open(empty));

    const QString good = dir.filePath("good.ntsb");
    writeFile(good, storedBackup({"[NOLT]", "version=3.5"}));
    const QString cwd = QDir::currentPath();
    // Open runs with the temporary folder as the working folder. The listing below must then show
    // only the two files written here, so opening leaves nothing behind either beside the backup
    // or relative to the working folder.
    QDir::setCurrent(dir.path());
    auto backup = BackupFile::open(good);
    // The working folder is restored before the assertion, so a failing check cannot leave later
    // tests running in the temporary folder.
    QDir::setCurrent(cwd);
    ASSERT_TRUE(backup);
    EXPECT_EQ(backup->header().version, "3.5");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"empty.ntsb", "good.ntsb"}));
}

} // namespace
} // namespace nolt::test
