/*
 * Drives the server's record commands end to end through a Harness that is seeded before each
 * test. Each query string goes through call, open, or another account's as, and the test compares
 * either the raw answer text or a document built by parseDocument. The cases cover ordered answer
 * groups, name clashes answered with exists, exact round trips of awkward and multi-line text,
 * note placeholders, cascading program deletion, isolation between accounts, refusal of malformed
 * or non-UTF-8 input, trimming of names and identifier limits. Several tests compare snapshots
 * taken before and after to show that refused commands changed no stored record.
 */
#include "server_harness.h"

#include <gtest/gtest.h>

namespace nolt::test {
namespace {

// Fixture that gives every test its own freshly seeded harness, so no test sees records left by
// another.
class Records : public ::testing::Test
{
protected:
    // Runs after the member initializer has built h, so the seed always lands in the harness
    // configured by testConfig.
    void SetUp() override { h.seed(); }
    Harness h{Harness::testConfig()};
};

TEST_F(Records, ProgramAndUserAnswersCarryTheirGroupsInOrder)
{
    // Turning the ban setting on must show up as ban=Yes in the PROGRAM group that getClients
    // answers next.
    ASSERT_EQ(h.call("&saveProgramSettings=yes&ban=Yes&programID=1"), "yes");
    // The answer puts PROGRAM before CLIENTS and lists users in seed order, each as a name line
    // then an email line; Bob's empty email still gets its line.
    EXPECT_EQ(h.call("&getClients=yes&program=Alpha"),
              "yes\n[PROGRAM]\nban=Yes\nprogramID=1\n[CLIENTS]\nname=Ann\nemail=ann@example.com\nname="
              "Bob\nemail=\n");
    // Expiry time 1700000000 is in the past, so the client data below reports K-ANN as expired=Yes
    // alongside its new use amount of 3 and the ban.
    ASSERT_EQ(h.call("&saveKey=yes&newExpirationDate=1700000000&newUseAmount=3&newBanned=Yes&programID=1"
                     "&clientID=1&key=K-ANN"),
              "yes");
    // A key added without settings is expected to read back with defaults: unused, Unlimited uses,
    // no count, not banned and expirationDate=0 with expired=No.
    ASSERT_EQ(h.call("&addKey=yes&key=K-TWO&program=Alpha&client=Ann"), "yes");
    ASSERT_EQ(h.call("&saveKeyNotes=yes&newNotes=hi&programID=1&clientID=1&key=K-TWO"), "yes");
    // Keys come back in insertion order. Ann's hasNotes=Yes comes from the seeded user note, while
    // K-TWO's hasNotes=Yes comes from the note saved just above.
    EXPECT_EQ(
        h.call("&getClientData=yes&client=Ann&program=Alpha"),
        "yes\n[CLIENTINFO]\nclientID=1\nprogramID=1\nname=Ann\nemail=ann@example.com\nhomephone=\n"
        "cellphone=\naddress=\ncity=\nstate=\nzip=\ncountry=\nhasNotes=Yes\nbanned=No\n[KEYS]\n"
        "regKey=K-ANN\nused=Yes\nuseAmount=3\ncountAmount=1\nbanned=Yes\nfirstIP=10.0.0.1\nhasNotes=No\n"
        "expirationDate=1700000000\nexpired=Yes\n"
        "regKey=K-TWO\nused=No\nuseAmount=Unlimited\ncountAmount=0\nbanned=No\nfirstIP=\nhasNotes=Yes\n"
        "expirationDate=0\nexpired=No\n");
    // This command answers with the bare number and no yes line or groups.
    EXPECT_EQ(h.call("&getKeyExpiration=yes&key=K-ANN&client=Ann&program=Alpha"), "1700000000");
}

TEST_F(Records, TakenNamesAnswerExists)
{
    // Beta, its user Cy and the template Other are created first so the clash cases below have
    // targets in a second program.
    ASSERT_EQ(h.call("&addProgram=yes&program=Beta"), "yes");
    ASSERT_EQ(h.call("&addClient=yes&program=Beta&newName=Cy"), "yes");
    ASSERT_EQ(h.call("&addTemplate=yes&newTemplateName=Other"), "yes");
    // The cases run in order, and some rely on earlier ones: Ann added to Beta here does not
    // disturb later checks, and the final rename only succeeds because the refused rename left
    // Beta in place.
    struct Case
    {
        const char* query;
        const char* answer;
    } cases[] = {
        {"&addProgram=yes&program=Alpha", "exists"},
        {"&renameProgram=yes&oldName=Beta&newName=Alpha", "exists"},
        {"&addClient=yes&program=Alpha&newName=Ann", "exists"},
        {"&addClient=yes&program=Beta&newName=Ann", "yes"}, // names are per program
        {"&saveClient=yes&program=Alpha&clientID=2&newName=Ann&newEmail=&newHomePhone=&newCellPhone=&"
         "newAddress="
         "&newCity=&newState=&newZip=&newCountry=&newBanned=No",
         "exists"},
        {"&addKey=yes&key=K-ANN&program=Alpha&client=Ann", "exists"},
        {"&addKey=yes&key=K-ANN&program=Alpha&client=Bob", "exists"}, // a key text is unique in its program
        {"&addKey=yes&key=K-ANN&program=Beta&client=Cy", "yes"},
        {"&addTemplate=yes&newTemplateName=Welcome", "exists"},
        {"&renameTemplate=yes&templateID=2&newTemplateName=Welcome", "exists"},
        {"&addBan=yes&key=K-ANN&newIP=10.0.0.1&newWinUsername=w&clientID=1&programID=1", "exists"},
        {"&renameProgram=yes&oldName=Beta&newName=Gamma", "yes"},
    };
    // Streaming the query into the failure message names the case that failed.
    for (const Case& c : cases)
        EXPECT_EQ(h.call(c.query), c.answer) << c.query;
}

TEST_F(Records, AwkwardTextsRoundTripExactly)
{
    // Each text mixes query syntax, quotes, percent signs, the line marker, non-Latin letters and
    // markup, and must come back byte for byte after enc.
    const std::string texts[] = {
        "a&b=c", "O'Brien", "100% sure", "two~|~lines", "Жёлтый 黄色 ñ", "plus+sign", "#hash?q", "<br />",
    };
    // n numbers each key so the keys stay distinct, and after the increment it also predicts the
    // user's identifier.
    int n = 0;
    for (const std::string& t : texts) {
        SCOPED_TRACE(t);
        std::string program = "P " + t;
        std::string user = "U " + t;
        std::string key = "K" + std::to_string(n++) + t;
        ASSERT_EQ(h.call("&addProgram=yes&program=" + enc(program)), "yes");
        ASSERT_EQ(h.call("&addClient=yes&program=" + enc(program) + "&newName=" + enc(user)), "yes");
        ASSERT_EQ(h.call("&addKey=yes&key=" + enc(key) + "&program=" + enc(program) + "&client=" + enc(user)),
                  "yes");
        // The program identifier is read from the server's answer, not assumed, because every
        // iteration adds a new program.
        Plain clients = parseDocument(h.call("&getClients=yes&program=" + enc(program)));
        std::string id = clients.value("PROGRAM", "programID");
        // The seed holds users 1 and 2, and n is already 1 on the first pass, so clientID n+2 is
        // 3, then 4 and so on, matching the user just added.
        ASSERT_EQ(h.call("&saveClient=yes&program=" + enc(program) + "&clientID=" + std::to_string(n + 2) +
                         "&newName=" + enc(user) + "&newEmail=" + enc(t) + "&newHomePhone=" + enc(t) +
                         "&newCellPhone=" + enc(t) + "&newAddress=" + enc(t) + "&newCity=" + enc(t) +
                         "&newState=" + enc(t) + "&newZip=" + enc(t) + "&newCountry=" + enc(t) +
                         "&newBanned=No"),
                  "yes");
        Plain data =
            parseDocument(h.call("&getClientData=yes&client=" + enc(user) + "&program=" + enc(program)));
        EXPECT_EQ(data.value("CLIENTINFO", "name"), user);
        for (const char* field :
             {"email", "homephone", "cellphone", "address", "city", "state", "zip", "country"})
            EXPECT_EQ(data.value("CLIENTINFO", field), t) << field;
        EXPECT_EQ(data.value("KEYS", "regKey"), key);
        // Both identifiers come from the answers, so the notes calls address exactly the user
        // created in this iteration.
        std::string ids = "&programID=" + id + "&clientID=" + data.value("CLIENTINFO", "clientID");
        ASSERT_EQ(h.call("&saveClientNotes=yes&newNotes=" + enc(t) + ids), "yes");
        EXPECT_EQ(h.call("&getClientNotes=yes" + ids), t);
        ASSERT_EQ(h.call("&saveKeyNotes=yes&newNotes=" + enc(t) + ids + "&key=" + enc(key)), "yes");
        EXPECT_EQ(h.call("&getKeyNotes=yes" + ids + "&key=" + enc(key)), t);
        // The newest program is expected last in the PROGRAMS group of the login answer, under its
        // exact name.
        EXPECT_EQ(parseDocument(h.call("&checkLogin=yes")).group("PROGRAMS")->back().second, program);
    }
    // Template text keeps the %%NAME%% placeholder and the line marker untouched when stored.
    ASSERT_EQ(
        h.call("&saveTemplate=yes&newTemplate=" + enc("Dear %%NAME%%,~|~a&b 'x' 100%") + "&templateID=1"),
        "yes");
    EXPECT_EQ(h.call("&getTemplateData=yes&templateID=1"), "Dear %%NAME%%,~|~a&b 'x' 100%");
}

TEST_F(Records, MultiLineTextsNeverBreakTheAnswer)
{
    // The markers stay; a raw break after a marker is the same break, and a raw break
    // alone becomes a marker, so the answer keeps one value per line.
    struct Case
    {
        // Text as sent, before enc.
        const char* sent;
        // Text that getClientNotes must return.
        const char* stored;
    } cases[] = {
        {"one~|~two", "one~|~two"},
        {"one~|~\ntwo", "one~|~two"},
        {"one\r\ntwo\rthree\nfour", "one~|~two~|~three~|~four"},
    };
    // Each case overwrites the same seeded user's notes, so every read shows only that case's
    // result.
    for (const Case& c : cases) {
        ASSERT_EQ(h.call("&saveClientNotes=yes&newNotes=" + enc(c.sent) + "&programID=1&clientID=1"), "yes");
        EXPECT_EQ(h.call("&getClientNotes=yes&programID=1&clientID=1"), c.stored);
    }
    // A raw line break (%0A) in a single-line field such as the email is refused rather than
    // converted to a marker.
    EXPECT_EQ(h.call("&saveClient=yes&program=Alpha&clientID=2&newName=Bob&newEmail=a%0Ab&newHomePhone="
                     "&newCellPhone=&newAddress=&newCity=&newState=&newZip=&newCountry=&newBanned=No"),
              "no");
}

TEST_F(Records, NotesWithoutTextAnswerThePlaceholders)
{
    // User 2 has no notes in the seed, so the placeholder text is answered instead of an empty
    // string.
    EXPECT_EQ(h.call("&getClientNotes=yes&programID=1&clientID=2"),
              "~~You can store notes for the user here~~");
    EXPECT_EQ(h.call("&getKeyNotes=yes&programID=1&clientID=1&key=K-ANN"),
              "~~You can store notes for the key here~~");
    // The seeded note for user 1 shows that the placeholder only replaces missing text.
    EXPECT_EQ(h.call("&getClientNotes=yes&programID=1&clientID=1"), "note~|~two");
    // Saving an empty note counts as having no note, so the placeholder returns.
    ASSERT_EQ(h.call("&saveClientNotes=yes&newNotes=&programID=1&clientID=1"), "yes");
    EXPECT_EQ(h.call("&getClientNotes=yes&programID=1&clientID=1"),
              "~~You can store notes for the user here~~");
}

TEST_F(Records, DeletingAProgramTakesItsUsersKeysAndIpRecords)
{
    ASSERT_EQ(h.call("&deleteProgram=yes&program=Alpha"), "yes");
    // The snapshot is parsed like any answer, so every stored group can be checked at once.
    Plain plain = parseDocument(h.snapshot());
    for (const char* group : {"PROGRAMS", "CLIENTS", "KEYS", "IPS"})
        EXPECT_TRUE(plain.group(group)->empty()) << group;
    // Templates do not belong to a program, so all three seeded ones survive the deletion.
    EXPECT_EQ(plain.group("TEMPLATES")->size(), 3u);
    // A second delete finds no program by that name and answers no.
    EXPECT_EQ(h.call("&deleteProgram=yes&program=Alpha"), "no");
}

TEST_F(Records, OneAccountNeverSeesOrChangesAnothers)
{
    // Taken first so the end of the test can prove nothing the other account did touched these
    // records.
    const std::string before = h.snapshot();
    h.registerUser("other@example.com", "pw2");
    // Wraps each query so it runs with the other account's credentials, not the seeded author's.
    auto other = [&](const std::string& q) { return h.as("other@example.com", "pw2", q); };
    // The other account's look-ups by name and by identifier find nothing of the first.
    for (const char* command : {
             "&getClients=yes&program=Alpha",
             "&renameProgram=yes&oldName=Alpha&newName=Mine",
             "&deleteProgram=yes&program=Alpha",
             "&saveProgramSettings=yes&ban=Yes&programID=1",
             "&getClientData=yes&client=Ann&program=Alpha",
             "&addClient=yes&program=Alpha&newName=Cy",
             "&deleteClient=yes&client=Ann&program=Alpha",
             "&saveClient=yes&program=Alpha&clientID=1&newName=X&newEmail=&newHomePhone=&newCellPhone="
             "&newAddress=&newCity=&newState=&newZip=&newCountry=&newBanned=No",
             "&getClientNotes=yes&programID=1&clientID=1",
             "&saveClientNotes=yes&newNotes=x&programID=1&clientID=1",
             "&getKeyNotes=yes&programID=1&clientID=1&key=K-ANN",
             "&saveKeyNotes=yes&newNotes=x&programID=1&clientID=1&key=K-ANN",
             "&addKey=yes&key=K-X&program=Alpha&client=Ann",
             "&getKeyExpiration=yes&key=K-ANN&client=Ann&program=Alpha",
             "&saveKey=yes&newExpirationDate=0&newUseAmount=1&newBanned=Yes&programID=1&clientID=1&key=K-ANN",
             "&deleteKey=yes&key=K-ANN&client=Ann&program=Alpha",
             "&getIPList=yes&key=K-ANN&client=Ann&program=Alpha",
             "&addBan=yes&key=K-ANN&newIP=6.6.6.6&newWinUsername=&clientID=1&programID=1",
             "&saveBan=yes&newBannedIP=Yes&newBannedWinUsername=Yes&newOverrideAll=No&ipID=1&clientID=1&"
             "programID=1",
             "&deleteBan=yes&key=K-ANN&ipID=1&clientID=1&programID=1",
             "&searchKeyOveruse=yes&program=Alpha&leastAmount=0",
             "&getTemplateData=yes&templateID=1",
             "&saveTemplate=yes&newTemplate=x&templateID=1",
             "&renameTemplate=yes&templateID=1&newTemplateName=X",
             "&deleteTemplate=yes&templateID=1",
             "&sendMail=yes&mailFrom=a%40b.c&mailTo=ann%40example.com&mailSubject=s&mailMessage=m&clientID=1"
             "&programID=1",
             "&backup=upload&restoreClient=yes&clientID=9&programID=1&name=C9&email=&homephone=&cellphone="
             "&address=&city=&state=&zip=&country=&notes=&banned=No",
         })
        EXPECT_EQ(other(command), "no") << command;
    // The other account owns no templates, so the group is present but empty.
    EXPECT_EQ(other("&getTemplates=yes"), "yes\n[TEMPLATES]\n");
    // Wiping all data succeeds but only removes the caller's own records, which the snapshot check
    // below confirms.
    EXPECT_EQ(other("&backup=upload&deleteAllData=deleteyes"), "yes");
    // Identifiers are per account: the other account's first program is number 1 too.
    EXPECT_EQ(other("&addProgram=yes&program=Alpha"), "yes");
    // The new program starts with ban=No and no users even though the first account also has an
    // Alpha numbered 1.
    EXPECT_EQ(other("&getClients=yes&program=Alpha"), "yes\n[PROGRAM]\nban=No\nprogramID=1\n[CLIENTS]\n");
    EXPECT_EQ(h.snapshot(), before);
    // The refused sendMail must not have produced any mail.
    EXPECT_TRUE(h.mailer().sent.empty());
}

TEST_F(Records, MalformedOrMissingParametersGetNo)
{
    const std::string before = h.snapshot();
    // Covers a missing command, more than one command, repeated parameters, bad flag words such as
    // ban=maybe or newBanned=yes, numbers with junk or out of range, blank names, unknown names,
    // mismatched user and key identifiers, and restore records that are incomplete or point at a
    // missing parent.
    for (const char* query : {
             "",
             "&nothing=yes",
             "&getClients=no&program=Alpha",
             "&getClients=yes",
             "&getClients=yes&program=Alpha&program=Beta",     // a repeated name
             "&getClients=yes&getTemplates=yes&program=Alpha", // two commands
             "&backup=upload&getTemplates=yes",
             "&backup=sideways",
             "&backup=upload&restoreProgram=yes&restoreIP=yes&programID=5&program=P&ban=No",
             "&addProgram=yes&program=",
             "&addProgram=yes&program=%20%20",
             "&addProgram=yes&program=a%0Ab",
             "&renameProgram=yes&oldName=Alpha",
             "&renameProgram=yes&oldName=Nope&newName=X",
             "&saveProgramSettings=yes&ban=maybe&programID=1",
             "&saveProgramSettings=yes&ban=Yes&programID=1x",
             "&saveProgramSettings=yes&ban=Yes&programID=",
             "&saveProgramSettings=yes&ban=Yes&programID=99999999999999999999999",
             "&getClientData=yes&client=Ann",
             "&getClientData=yes&client=Nobody&program=Alpha",
             "&addClient=yes&program=Nope&newName=X",
             "&saveClient=yes&program=Alpha&clientID=1&newName=Ann",
             "&saveClient=yes&program=Alpha&clientID=1&newName=Ann&newEmail=&newHomePhone=&newCellPhone="
             "&newAddress=&newCity=&newState=&newZip=&newCountry=&newBanned=",
             "&getClientNotes=yes&programID=1",
             "&getClientNotes=yes&programID=1&clientID=%2B",
             "&saveClientNotes=yes&programID=1&clientID=1",
             "&getKeyNotes=yes&programID=1&clientID=2&key=K-ANN",
             "&addKey=yes&key=&program=Alpha&client=Ann",
             "&getKeyExpiration=yes&key=K-NONE&client=Ann&program=Alpha",
             "&saveKey=yes&newExpirationDate=-1&newUseAmount=3&newBanned=No&programID=1&clientID=1&key=K-ANN",
             "&saveKey=yes&newExpirationDate=0&newUseAmount=0&newBanned=No&programID=1&clientID=1&key=K-ANN",
             "&saveKey=yes&newExpirationDate=0&newUseAmount=lots&newBanned=No&programID=1&clientID=1&key=K-"
             "ANN",
             "&saveKey=yes&newExpirationDate=0&newUseAmount=3&newBanned=yes&programID=1&clientID=1&key=K-ANN",
             "&saveKey=yes&newExpirationDate=0&newUseAmount=3&newBanned=No&programID=1&clientID=2&key=K-ANN",
             "&addBan=yes&key=K-ANN&newIP=&newWinUsername=&clientID=1&programID=1",
             "&saveBan=yes&newBannedIP=Yes&newBannedWinUsername=Yes&newOverrideAll=&ipID=1&clientID=1&"
             "programID=1",
             "&saveBan=yes&newBannedIP=Yes&newBannedWinUsername=Yes&newOverrideAll=No&ipID=1&clientID=2&"
             "programID=1",
             "&deleteBan=yes&key=K-ANN&ipID=77&clientID=1&programID=1",
             "&searchKeyOveruse=yes&program=Alpha&leastAmount=five",
             "&searchKeyOveruse=yes&program=Nope&leastAmount=1",
             "&getTemplateData=yes&templateID=99",
             "&saveTemplate=yes&templateID=1",
             "&addTemplate=yes&newTemplateName=",
             "&deleteTemplate=yes&templateID=abc",
             "&backup=download&version=3.5",
             "&backup=upload&deleteAllData=yes",
             "&backup=upload&restoreProgram=yes&programID=0&program=P&ban=No",
             "&backup=upload&restoreProgram=yes&programID=7&ban=No",
             "&backup=upload&restoreClient=yes&clientID=9&programID=42&name=C&email=&homephone=&cellphone="
             "&address=&city=&state=&zip=&country=&notes=&banned=No",
             "&backup=upload&restoreKey=yes&keyID=9&clientID=2&programID=1&regKey=K9&used=No&useAmount=1"
             "&countAmount=x&banned=No&firstIP=&notes=&expirationDate=0",
             "&backup=upload&restoreIP=yes&ipID=9&keyID=1&programID=1&clientID=2&ipAddress=1.1.1.1&"
             "winUsername="
             "&bannedIP=No&bannedWinUsername=No&overrideAll=No",
             "&sendMail=yes&mailFrom=a%40b.c&mailTo=ann%40example.com&mailSubject=s&clientID=1&programID=1",
         }) {
        EXPECT_EQ(h.call(query), "no") << query;
    }
    // Without an account parameter, which the check in the range test supplies, an open key check
    // is refused.
    EXPECT_EQ(h.open("&checkKey=yes&program=Alpha&key=K-ANN"), "no");
    // A repeated password is refused just like any other repeated parameter.
    EXPECT_EQ(h.open("&checkLogin=yes&username=author%40example.com&password=x&password=y"), "no");
    // None of the refused queries may leave a partial change behind.
    EXPECT_EQ(h.snapshot(), before);
}

TEST_F(Records, TextThatIsNotUtf8OrHoldsNulIsRefused)
{
    const std::string before = h.snapshot();
    // Each case holds one bad byte sequence, including one placed in a parameter name rather than
    // a value.
    for (const char* query : {
             "&addProgram=yes&program=Caf%E9",       // Latin-1
             "&addProgram=yes&program=a%00b",        // NUL
             "&addProgram=yes&program=%C3",          // cut short
             "&addProgram=yes&program=%C0%AF",       // overlong "/"
             "&addProgram=yes&program=%ED%A0%80",    // a surrogate
             "&addProgram=yes&program=%F4%90%80%80", // past U+10FFFF
             "&saveClientNotes=yes&newNotes=%FF&programID=1&clientID=1",
             "&addProgram=yes&program=X&na%FFme=1", // in a parameter's name
         })
        EXPECT_EQ(h.call(query), "no") << query;
    EXPECT_EQ(h.snapshot(), before);
    // Valid UTF-8 of two, three and four bytes per character is still accepted once the bad cases
    // are refused.
    EXPECT_EQ(h.call("&addProgram=yes&program=" + enc("Grüße 黄色 𝄞")), "yes");
}

TEST_F(Records, NamesLoseTheirOuterBlanksSoTheyCanBeReachedAgain)
{
    // The leading space and trailing tab are stripped, so the stored name is Beta, which the next
    // add proves by clashing with it.
    ASSERT_EQ(h.call("&addProgram=yes&program=%20Beta%09"), "yes");
    EXPECT_EQ(h.call("&addProgram=yes&program=Beta"), "exists");
    ASSERT_EQ(h.call("&addClient=yes&program=Beta&newName=%20Bob%20"), "yes");
    ASSERT_EQ(h.call("&addKey=yes&key=%20K-B%20&program=Beta&client=Bob"), "yes");
    // The seed holds users 1 and 2, so the Bob added to Beta is user 3; Beta itself is program 2.
    ASSERT_EQ(
        h.call(
            "&saveClient=yes&program=Beta&clientID=3&newName=%20Bob%20B%20&newEmail=%20bob%40example.com"
            "&newHomePhone=&newCellPhone=&newAddress=&newCity=&newState=&newZip=&newCountry=&newBanned=No"),
        "yes");
    EXPECT_EQ(h.call("&getClients=yes&program=Beta"),
              "yes\n[PROGRAM]\nban=No\nprogramID=2\n[CLIENTS]\nname=Bob B\nemail=bob@example.com\n");
    // The user is reached by the trimmed name Bob B, so the key added with outer spaces must be
    // stored as K-B.
    Plain data = parseDocument(h.call("&getClientData=yes&client=Bob%20B&program=Beta"));
    EXPECT_EQ(data.value("KEYS", "regKey"), "K-B");
    // Multi-line texts keep every byte.
    ASSERT_EQ(h.call("&saveClientNotes=yes&newNotes=%20indented%20&programID=2&clientID=3"), "yes");
    EXPECT_EQ(h.call("&getClientNotes=yes&programID=2&clientID=3"), " indented ");
}

TEST_F(Records, IdentifiersStayInRangeAndAddsNeverOverflow)
{
    const std::string restoreProgram = "&backup=upload&restoreProgram=yes&ban=No&programID=";
    // 2147483648 is one past the largest 32-bit signed value and is refused, like the much larger
    // 64-bit maximum on the next line.
    EXPECT_EQ(h.call(restoreProgram + "2147483648&program=Far"), "no");
    EXPECT_EQ(h.call(restoreProgram + "9223372036854775807&program=Far"), "no");
    // 2147483647 is the largest accepted identifier.
    ASSERT_EQ(h.call(restoreProgram + "2147483647&program=Last"), "yes");
    // The next number is past the last one: the lowest free one is taken instead.
    ASSERT_EQ(h.call("&addProgram=yes&program=Next"), "yes");
    // Numbers 1 (Alpha) and 2147483647 are taken and nothing lies past the top, so the new program
    // gets 2.
    EXPECT_EQ(parseDocument(h.call("&getClients=yes&program=Next")).value("PROGRAM", "programID"), "2");

    // An IP record at the end of the range leaves the key's use amount in force.
    ASSERT_EQ(h.call("&saveKey=yes&newExpirationDate=0&newUseAmount=2&newBanned=No&programID=1&clientID=1"
                     "&key=K-ANN"),
              "yes");
    // Restoring an IP record with the largest accepted identifier must not disturb the key's limit
    // of 2 set just above.
    ASSERT_EQ(h.call("&backup=upload&restoreIP=yes&ipID=2147483647&keyID=1&programID=1&clientID=1"
                     "&ipAddress=10.9.9.9&winUsername=&bannedIP=No&bannedWinUsername=No&overrideAll=No"),
              "yes");
    // Runs an open key check from the given address and returns the result value of its CHECK
    // group.
    auto check = [&](const char* ip) {
        return parseDocument(h.open("&checkKey=yes&account=author%40example.com&program=Alpha&key=K-ANN"
                                    "&winUsername=w",
                                    ip))
            .value("CHECK", "result");
    };
    // A fresh address is turned away with useAmount, showing the limit still applies after the
    // restored record.
    EXPECT_EQ(check("10.0.0.7"), "useAmount");
    EXPECT_EQ(parseDocument(h.call("&getIPList=yes&key=K-ANN&client=Ann&program=Alpha")).group("IPS")->size(),
              30u);
    // A countAmount at the 64-bit maximum is refused so later additions to the count cannot
    // overflow.
    EXPECT_EQ(
        h.call("&backup=upload&restoreKey=yes&keyID=9&clientID=1&programID=1&regKey=K9&used=No"
               "&useAmount=1&countAmount=9223372036854775807&banned=No&firstIP=&notes=&expirationDate=0"),
        "no");
}

} // namespace
} // namespace nolt::test
