/*
 * Tests the backup file and its round trip through the server. The cases cover the line encoding,
 * the header groups of a download, and restoring every record with its identifiers. They also
 * cover client fields beyond the protocol's own, and reuse of a built file until records change.
 * kGroups gives, for each restorable group, the field names in the order a record's lines appear.
 * The round-trip test uses it to cut the flat group values into records and to name the restore
 * parameters. Snapshots are compared as whole texts, so any record that comes back different
 * fails.
 */
#include "server_harness.h"

#include "storage/client_fields.h"
#include "wire/backup_file.h"
#include "wire/text.h"

#include <gtest/gtest.h>

#include <ctime>

namespace nolt::test {
namespace {

// Each record is a run of these fields in this order, so a group's value count is a multiple of
// its field count. CLIENTS has 13, so two clients give 26 values.
const std::pair<const char*, std::vector<const char*>> kGroups[] = {
    {"TEMPLATES", {"templateID", "templateName", "template"}},
    {"PROGRAMS", {"programID", "program", "ban"}},
    {"CLIENTS",
     {"clientID", "programID", "name", "email", "homephone", "cellphone", "address", "city", "state", "zip",
      "country", "notes", "banned"}},
    {"KEYS",
     {"keyID", "clientID", "programID", "regKey", "used", "useAmount", "countAmount", "banned", "firstIP",
      "notes", "expirationDate"}},
    {"IPS",
     {"ipID", "keyID", "programID", "clientID", "ipAddress", "winUsername", "bannedIP", "bannedWinUsername",
      "overrideAll"}},
};

TEST(BackupFile, EveryLineIsEncodedTwiceInStandardBase64)
{
    BackupWriter writer;
    writer.group("NOLT").value("version", "3.5");
    // The group line and the value line each become one encoded line ending in CRLF.
    EXPECT_EQ(writer.take(), "VzA1UFRGUmQ=\r\nZG1WeWMybHZiajB6TGpVPQ==\r\n");
    // The input bytes make the output use + and /, the standard alphabet rather than a URL-safe
    // one.
    EXPECT_EQ(base64Encode("\xfb\xff"), "+/8=");
    // The lenient decoder stops at the padding and ignores what follows it.
    EXPECT_EQ(base64DecodeLenient("+/8=abc"), "\xfb\xff");
    // The digest the console sends for a password (RFC 1321's own examples).
    EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Backup, HeaderNamesVersionDateServerPasswordAndAccount)
{
    Harness h(Harness::testConfig());
    h.seed();
    // A password holding &, a space and a non-ASCII letter checks that it is decoded from the
    // query before it is digested.
    std::string file = h.call("&backup=download&version=3.5&backuppassword=" + enc("p&ss wörd"));
    Plain plain = parseDocument(decodeBackup(file));
    EXPECT_EQ(plain.value("NOLT", "version"), "3.5");
    EXPECT_EQ(plain.value("BACKUP", "date"), formatDate(std::time(nullptr)));
    EXPECT_EQ(plain.value("BACKUP", "serverURL"), "http://localhost:8750/NoltSystem/index.php?access=yes");
    EXPECT_EQ(plain.value("BACKUP", "password"), md5Hex("p&ss wörd"));
    EXPECT_EQ(plain.value("USER", "username"), "author@example.com");
    // groups[0] is not checked; NOLT, BACKUP and USER follow it in that order.
    EXPECT_EQ(plain.groups[1].first, "NOLT");
    EXPECT_EQ(plain.groups[2].first, "BACKUP");
    EXPECT_EQ(plain.groups[3].first, "USER");

    Plain open = parseDocument(h.snapshot());
    // The plain snapshot has an empty backup password, unlike the download above.
    EXPECT_EQ(open.value("BACKUP", "password"), "");
    EXPECT_EQ(open.value("PROGRAMS", "program"), "Alpha");
    // Two clients of 13 fields each; KEYS and IPS hold one record each, of 11 and 9 fields.
    EXPECT_EQ(open.group("CLIENTS")->size(), 2u * 13);
    EXPECT_EQ(open.group("KEYS")->size(), 11u);
    EXPECT_EQ(open.group("IPS")->size(), 9u);
    // Notes keep the ~|~ sequence exactly as stored.
    EXPECT_EQ(open.value("CLIENTS", "notes"), "note~|~two");
}

TEST(Backup, DownloadThenRestoreGivesBackEveryRecordWithItsIdentifiers)
{
    Harness h(Harness::testConfig());
    h.seed();
    // Gaps in the numbering and awkward texts: a restore must keep both.
    ASSERT_EQ(h.call("&addProgram=yes&program=" + enc("B&'%~|~Жь")), "yes");
    ASSERT_EQ(h.call("&addProgram=yes&program=Gamma"), "yes");
    ASSERT_EQ(h.call("&deleteProgram=yes&program=Gamma"), "yes");
    ASSERT_EQ(h.call("&addProgram=yes&program=Delta"), "yes");
    ASSERT_EQ(h.call("&addClient=yes&program=Delta&newName=" + enc("Zoë = 100%")), "yes");
    ASSERT_EQ(h.call("&addKey=yes&key=" + enc("KEY+/=&x") + "&program=Delta&client=" + enc("Zoë = 100%")),
              "yes");
    ASSERT_EQ(
        h.call("&saveKey=yes&newExpirationDate=1893456000&newUseAmount=2&newBanned=Yes&programID=3&clientID=3"
               "&key=" +
               enc("KEY+/=&x")),
        "yes");
    ASSERT_EQ(h.call("&saveKeyNotes=yes&newNotes=a~|~b&programID=3&clientID=3&key=" + enc("KEY+/=&x")),
              "yes");
    ASSERT_EQ(
        h.call("&addBan=yes&key=" + enc("KEY+/=&x") + "&newIP=&newWinUsername=bad&clientID=3&programID=3"),
        "yes");
    ASSERT_EQ(h.call("&saveTemplate=yes&newTemplate=" + enc("Hi %%NAME%%~|~bye") + "&templateID=1"), "yes");
    const std::string before = h.snapshot();

    Plain plain = parseDocument(before);
    // Wipes the account's records before they are replayed from the snapshot taken above.
    ASSERT_EQ(h.call("&backup=upload&deleteAllData=deleteyes"), "yes");
    EXPECT_EQ(parseDocument(h.snapshot()).group("PROGRAMS")->size(), 0u);
    // Templates and programs are replayed before the clients, keys and IPs that refer to them, in
    // kGroups order.
    for (const auto& [group, fields] : kGroups) {
        const auto* values = plain.group(group);
        ASSERT_TRUE(values) << group;
        // A leftover would mean the field list and the backup's records disagree.
        ASSERT_EQ(values->size() % fields.size(), 0u) << group;
        std::string command = std::string("restore") + (std::string(group) == "TEMPLATES"  ? "Template"
                                                        : std::string(group) == "PROGRAMS" ? "Program"
                                                        : std::string(group) == "CLIENTS"  ? "Client"
                                                        : std::string(group) == "KEYS"     ? "Key"
                                                                                           : "IP");
        // r steps one whole record at a time, and r + f picks field f of that record.
        for (std::size_t r = 0; r < values->size(); r += fields.size()) {
            std::string query = "&backup=upload&" + command + "=yes";
            for (std::size_t f = 0; f < fields.size(); ++f)
                query += std::string("&") + fields[f] + "=" + enc((*values)[r + f].second);
            EXPECT_EQ(h.call(query), "yes") << query;
        }
    }
    // Equal snapshots mean every identifier and text came back unchanged.
    EXPECT_EQ(h.snapshot(), before);
    // The restored records still refer to each other: a key check finds key, user and program.
    EXPECT_EQ(h.open("&checkKey=yes&account=author%40example.com&program=Delta&key=" + enc("KEY+/=&x") +
                         "&winUsername=bad",
                     "10.9.9.9"),
              "no\n[CHECK]\nresult=keyBanned\n");
    // A record sent twice meets its own identifier.
    EXPECT_EQ(h.call("&backup=upload&restoreProgram=yes&programID=1&program=Other&ban=No"), "exists");
}

// Every user field of the server's table goes out and comes back under its own names: saveClient,
// getClientData, the backup and restoreClient. A field after the protocol's own is announced, and is absent
// from answers and backups while empty; a saveClient without it leaves it as it was.
TEST(Backup, EveryUserFieldOfTheTableMakesTheRoundTrip)
{
    Harness h(Harness::testConfig());
    h.seed();
    // Each field gets a value built from its wire name, with two exceptions. banned takes a flag.
    // name stays Ann, so the lookups by client=Ann keep finding the record.
    const auto valueOf = [](const ClientField& field) {
        const std::string_view wire = field.wire;
        return wire == "banned" ? std::string("Yes")
               : wire == "name" ? std::string("Ann")
                                : "v " + std::string(wire);
    };
    // withExtras: the fields after the protocol's own too, cleared or with their values.
    const auto save = [&](bool withExtras, bool cleared) {
        std::string query = "&saveClient=yes&program=Alpha&clientID=1";
        // Protocol fields are always sent; extra fields only with withExtras, and then empty when
        // cleared.
        for (std::size_t i = 0; i < kClientFields.size(); ++i)
            if (!isExtraClientField(i) || withExtras)
                query += std::string("&") + kClientFields[i].saveParam + "=" +
                         enc(isExtraClientField(i) && cleared ? std::string() : valueOf(kClientFields[i]));
        return h.call(query);
    };
    // Checks every field of the table, extras included, against the value save gave it.
    const auto expectRecord = [&](const char* when) {
        SCOPED_TRACE(when);
        const Plain answer = parseDocument(h.call("&getClientData=yes&client=Ann&program=Alpha"));
        for (const ClientField& field : kClientFields)
            EXPECT_EQ(answer.value("CLIENTINFO", field.wire), valueOf(field)) << field.wire;
    };
    ASSERT_EQ(save(true, false), "yes");
    expectRecord("saved");
    // Without the fields after the protocol's own, they stay as they are.
    ASSERT_EQ(save(false, false), "yes");
    expectRecord("saved without the server's own fields");

    const std::string before = h.snapshot();
    const Plain plain = parseDocument(before);
    ASSERT_EQ(h.call("&backup=upload&deleteAllData=deleteyes"), "yes");
    // Program 1 is restored first so the restored client's programID refers to it.
    ASSERT_EQ(h.call("&backup=upload&restoreProgram=yes&programID=1&program=Alpha&ban=No"), "yes");
    const auto& lines = *plain.group("CLIENTS");
    std::string restore = "&backup=upload&restoreClient=yes";
    // Takes the first client's lines only: the loop stops at the next clientID line.
    for (std::size_t f = 0; f < lines.size() && (f == 0 || lines[f].first != "clientID"); ++f)
        restore += "&" + lines[f].first + "=" + enc(lines[f].second);
    ASSERT_EQ(h.call(restore), "yes") << restore;
    expectRecord("restored");

    // With no extra fields, the remaining checks have nothing to test.
    if (kClientFields.size() == kProtocolClientFields)
        return;
    EXPECT_EQ(parseDocument(h.open("&getServerDetails=yes")).value("SERVER", "userFields"),
              extraClientFields());
    // Cleared, a field after the protocol's own is absent from the answer and the backup.
    ASSERT_EQ(save(true, true), "yes");
    const std::string answer = h.call("&getClientData=yes&client=Ann&program=Alpha");
    const std::string backup = h.snapshot();
    // Starting at kProtocolClientFields visits only the extra fields.
    for (std::size_t i = kProtocolClientFields; i < kClientFields.size(); ++i) {
        const std::string line = "\n" + std::string(kClientFields[i].wire) + "=";
        EXPECT_EQ(answer.find(line), std::string::npos) << answer;
        EXPECT_EQ(backup.find(line), std::string::npos) << backup;
    }
}

// A file once built is kept for the next download until the database changes, whoever changes it:
// this server, or another on the same database. Kept or built, whole or in pieces, it is the same.
TEST(Backup, AKeptFileServesOnlyUntilTheRecordsChangeOnAnyServer)
{
    Harness h(Harness::testConfig());
    h.seed();
    // A second server on the same database, changing records behind the first one's back.
    Harness other(h.sameDatabase());
    // The credentials sit in the query itself, because open sends none of its own.
    const std::string query = "&backup=download&version=3.5&backuppassword=pw&username=" + enc(h.user()) +
                              "&password=" + md5Hex(h.password());
    // Fetches the same download as a piecewise reply and joins the pieces. It checks the total
    // against the size the reply announced.
    auto inPieces = [&] {
        RequestInfo info;
        info.peer = "127.0.0.1";
        info.host = "localhost:8750";
        info.target = "/NoltSystem/index.php?access=yes" + query;
        info.bodyInPieces = true;
        Reply reply = h.service().handleTarget(info);
        std::string file;
        std::string piece;
        while (reply.source && reply.source->next(piece))
            file += piece;
        EXPECT_TRUE(reply.source && file.size() == reply.source->size());
        return file;
    };
    const std::string built = h.open(query);
    // Piecewise and whole, the body is the same.
    EXPECT_EQ(inPieces(), built);
    // A repeat request serves the same file.
    EXPECT_EQ(h.open(query), built);
    ASSERT_EQ(h.call("&addClient=yes&program=Alpha&newName=Cid"), "yes");
    const std::string builtInPieces = inPieces();
    // The new client's name line appears encoded twice, as every line of the file is.
    EXPECT_NE(builtInPieces.find(base64Encode(base64Encode("name=Cid"))), std::string::npos);
    EXPECT_EQ(inPieces(), builtInPieces);
    EXPECT_EQ(h.open(query), builtInPieces);

    // A change made through the other server must be seen by h; two programs give six values.
    ASSERT_EQ(other.as(h.user(), h.password(), "&addProgram=yes&program=Beta"), "yes");
    EXPECT_EQ(parseDocument(h.snapshot()).group("PROGRAMS")->size(), 2u * 3);
    // A wipe through the other server leaves h with no programs or clients.
    ASSERT_EQ(other.as(h.user(), h.password(), "&backup=upload&deleteAllData=deleteyes"), "yes");
    EXPECT_EQ(parseDocument(h.snapshot()).group("PROGRAMS")->size(), 0u);
    EXPECT_EQ(parseDocument(h.snapshot()).group("CLIENTS")->size(), 0u);
}

} // namespace
} // namespace nolt::test
