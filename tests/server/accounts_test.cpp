/*
 * Exercises the server's account commands end to end: server details, registration, login and its
 * cache, password reset by mail, account deletion, and the rule that every command needing
 * credentials refuses bad ones without changing data. Each test builds its own Harness from
 * testConfig, so no state carries between tests. In the queries here, open sends a query without
 * credentials, call sends it after login or seed, and as sends it with a given user and password.
 * Answers are compared as whole wire texts, so a change in field order or spelling fails them.
 */
#include "server_harness.h"

#include "storage/client_fields.h"
#include "wire/text.h"

#include <gtest/gtest.h>

namespace nolt::test {
namespace {

TEST(ServerDetails, AnswersNameRegistrationsConnectDigestAndProtocol)
{
    ServerConfig config = Harness::testConfig();
    // A non-empty connect password, so the answer must carry its MD5 digest rather than an empty
    // value.
    config.connectPassword = "letmein";
    // Closed, so allowRegistrations must read no and the register attempt below must be refused.
    config.registrationsOpen = false;
    Harness h(config);
    // The expected text is assembled the same way the answer is: publicKey and keyID come from the
    // service's own signing key, and the userFields line is present only when the client table has
    // fields beyond the protocol's own.
    EXPECT_EQ(
        h.open("&getServerDetails=yes"),
        "yes\n[SERVER]\nserverName=Test Server\nallowRegistrations=no\n"
        "connectPassword=" +
            md5Hex("letmein") +
            "\nprotocol=2\nbatchCommands=getClientData,addClient,deleteClient,saveClient,saveClientNotes,"
            "saveKeyNotes,addKey,saveKey,sendMail,restoreTemplate,restoreProgram,restoreClient,"
            "restoreKey,restoreIP\npublicKey=" +
            h.service().signingKey().publicKeyBase64() + "\nkeyID=" + h.service().signingKey().keyId() +
            "\n" +
            (extraClientFields().empty() ? std::string() : "userFields=" + extraClientFields() + "\n"));
    // Closed registrations are enforced by the server, not only announced.
    EXPECT_EQ(h.open("&register=yes&username=a%40b.c&password=" + md5Hex("x")), "no");
    // The refused registration left no account behind.
    EXPECT_EQ(h.open("&userExists=yes&username=a%40b.c"), "no");
}

TEST(Registration, OutcomesByCase)
{
    Harness h(Harness::testConfig());
    // The one existing name that the first row collides with.
    h.registerUser("taken@example.com", "pw");
    // The rows show these rules. An existing name answers exists. A password that is not a
    // lowercase hex digest is refused, even the same digits in capitals. An empty, missing or
    // newline-bearing username is refused. userExists matches the name exactly, so a change of
    // case answers no, and so does no name at all.
    struct Case
    {
        const char* query;
        const char* answer;
    } cases[] = {
        {"&register=yes&username=taken%40example.com&password=5eb65d433a752f20d1da4eb86c784c8a", "exists"},
        {"&register=yes&username=new%40example.com&password=NOTADIGEST", "no"},
        {"&register=yes&username=new%40example.com&password=5EF50BDFAEBA5BE9DABDC9804099A663", "no"},
        {"&register=yes&username=&password=5eb65d433a752f20d1da4eb86c784c8a", "no"},
        {"&register=yes&username=a%0Ab&password=5eb65d433a752f20d1da4eb86c784c8a", "no"},
        {"&register=yes&password=5eb65d433a752f20d1da4eb86c784c8a", "no"},
        {"&userExists=yes&username=taken%40example.com", "yes"},
        {"&userExists=yes&username=TAKEN%40example.com", "no"},
        {"&userExists=yes", "no"},
    };
    // Streaming the query after a mismatch names the failing row.
    for (const Case& c : cases)
        EXPECT_EQ(h.open(c.query), c.answer) << c.query;
}

TEST(Login, AnswersServerMessageVersionAndProgramsInOrder)
{
    Harness h(Harness::testConfig());
    h.registerUser("me@example.com", "pw");
    h.login("me@example.com", "pw");
    // Zeta is added before Alpha, so the expected list shows programs in the order they were
    // added, not sorted by name.
    ASSERT_EQ(h.call("&addProgram=yes&program=Zeta"), "yes");
    ASSERT_EQ(h.call("&addProgram=yes&program=Alpha"), "yes");
    EXPECT_EQ(
        h.call("&checkLogin=yes"),
        "yes\n[SERVER]\nserverMessage=Hello~|~there\nversion=3.5\n[PROGRAMS]\nprogram=Zeta\nprogram=Alpha\n");
    // The password is compared exactly: a change of case is a wrong password.
    EXPECT_EQ(h.as("me@example.com", "PW", "&checkLogin=yes"), "no");
    // An unknown account gets the same bare no as a wrong password.
    EXPECT_EQ(h.as("nobody@example.com", "pw", "&checkLogin=yes"), "no");
}

TEST(Login, ChangedPasswordTakesEffectAtOnceDespiteTheCache)
{
    Harness h(Harness::testConfig());
    h.registerUser("me@example.com", "old");
    h.login("me@example.com", "old");
    ASSERT_EQ(h.call("&checkLogin=yes").substr(0, 3), "yes"); // now cached
    // A new password that is not a digest is refused, and the old one stays in force, as the next
    // call shows.
    EXPECT_EQ(h.call("&changePassword=yes&newPassword=nodigest"), "no");
    ASSERT_EQ(h.call("&changePassword=yes&newPassword=" + md5Hex("new")), "yes");
    // The cached success for the old password must not outlive the change.
    EXPECT_EQ(h.as("me@example.com", "old", "&checkLogin=yes"), "no");
    EXPECT_EQ(h.as("me@example.com", "new", "&checkLogin=yes").substr(0, 3), "yes");
}

TEST(Login, DeletedAccountTakesEverythingWithIt)
{
    Harness h(Harness::testConfig());
    h.seed();
    ASSERT_EQ(h.call("&deleteAccount=yes"), "yes");
    EXPECT_EQ(h.call("&checkLogin=yes"), "no");
    EXPECT_EQ(h.open("&userExists=yes&username=author%40example.com"), "no");
    // Registering the same name and password again makes a fresh, empty account. Its login lists
    // no programs, and the old key K-ANN is no longer found under it.
    h.registerUser("author@example.com", "secret");
    EXPECT_EQ(h.call("&checkLogin=yes"),
              "yes\n[SERVER]\nserverMessage=Hello~|~there\nversion=3.5\n[PROGRAMS]\n");
    EXPECT_EQ(h.open("&checkKey=yes&account=author%40example.com&program=Alpha&key=K-ANN").substr(0, 2),
              "no");
}

TEST(ForgotPassword, MailsAWorkingPasswordOncePerInterval)
{
    Harness h(Harness::testConfig());
    h.registerUser("me@example.com", "old");
    // An address with no account is refused.
    EXPECT_EQ(h.open("&forgotPassword=yes&email=other%40example.com"), "no");

    // While mail fails the reset answers no, and the password is left unchanged.
    h.mailer().fail = true;
    EXPECT_EQ(h.open("&forgotPassword=yes&email=me%40example.com"), "no");
    EXPECT_EQ(h.as("me@example.com", "old", "&checkLogin=yes").substr(0, 3), "yes")
        << "kept when no mail went";

    h.mailer().fail = false;
    ASSERT_EQ(h.open("&forgotPassword=yes&email=me%40example.com"), "yes");
    ASSERT_EQ(h.mailer().sent.size(), 1u);
    const Mail& mail = h.mailer().sent[0];
    EXPECT_EQ(mail.to, "me@example.com");
    std::size_t at = mail.body.find("Password: ");
    ASSERT_NE(at, std::string::npos);
    // The mailed password is the twelve characters that follow the ten-character label "Password:
    // ".
    std::string password = mail.body.substr(at + 10, 12);
    // Anyone may ask for a reset: the old password keeps working until the mailed one is used.
    EXPECT_EQ(h.as("me@example.com", "old", "&checkLogin=yes").substr(0, 3), "yes");
    // A second login with the old password shows that using it does not cancel the pending reset.
    EXPECT_EQ(h.as("me@example.com", "old", "&checkLogin=yes").substr(0, 3), "yes");
    // The first use of the mailed password makes it the account's password.
    EXPECT_EQ(h.as("me@example.com", password, "&checkLogin=yes").substr(0, 3), "yes");
    // From then on the old password is refused.
    EXPECT_EQ(h.as("me@example.com", "old", "&checkLogin=yes"), "no");
    EXPECT_EQ(h.as("me@example.com", password, "&checkLogin=yes").substr(0, 3), "yes");

    // A second request within the interval is refused and sends no mail, since the count stays at
    // one.
    EXPECT_EQ(h.open("&forgotPassword=yes&email=me%40example.com"), "no");
    EXPECT_EQ(h.mailer().sent.size(), 1u);
}

// Every command that needs credentials, with parameters that would succeed for the
// seeded account.
const char* const kAccountCommands[] = {
    "&checkLogin=yes",
    "&getClients=yes&program=Alpha",
    "&addProgram=yes&program=Beta",
    "&renameProgram=yes&oldName=Alpha&newName=Beta",
    "&deleteProgram=yes&program=Alpha",
    "&saveProgramSettings=yes&ban=Yes&programID=1",
    "&getClientData=yes&client=Ann&program=Alpha",
    "&addClient=yes&program=Alpha&newName=Cy",
    "&deleteClient=yes&client=Ann&program=Alpha",
    "&saveClient=yes&program=Alpha&clientID=1&newName=Ann2&newEmail=e&newHomePhone=h&newCellPhone=c"
    "&newAddress=a&newCity=c&newState=s&newZip=z&newCountry=c&newBanned=Yes",
    "&getClientNotes=yes&programID=1&clientID=1",
    "&getKeyNotes=yes&programID=1&clientID=1&key=K-ANN",
    "&saveClientNotes=yes&newNotes=x&programID=1&clientID=1",
    "&saveKeyNotes=yes&newNotes=x&programID=1&clientID=1&key=K-ANN",
    "&addKey=yes&key=K-NEW&program=Alpha&client=Ann",
    "&getKeyExpiration=yes&key=K-ANN&client=Ann&program=Alpha",
    "&saveKey=yes&newExpirationDate=5&newUseAmount=3&newBanned=Yes&programID=1&clientID=1&key=K-ANN",
    "&deleteKey=yes&key=K-ANN&client=Ann&program=Alpha",
    "&getIPList=yes&key=K-ANN&client=Ann&program=Alpha",
    "&addBan=yes&key=K-ANN&newIP=1.2.3.4&newWinUsername=&clientID=1&programID=1",
    "&saveBan=yes&newBannedIP=Yes&newBannedWinUsername=Yes&newOverrideAll=Yes&ipID=1&clientID=1&programID=1",
    "&deleteBan=yes&key=K-ANN&ipID=1&clientID=1&programID=1",
    "&searchKeyOveruse=yes&program=Alpha&leastAmount=0",
    "&getTemplates=yes",
    "&getTemplateData=yes&templateID=1",
    "&saveTemplate=yes&newTemplate=t&templateID=1",
    "&addTemplate=yes&newTemplateName=Other",
    "&renameTemplate=yes&templateID=1&newTemplateName=Other",
    "&deleteTemplate=yes&templateID=1",
    "&sendMail=yes&mailFrom=a%40b.c&mailTo=ann%40example.com&mailSubject=s&mailMessage=m&clientID=1&"
    "programID=1",
    "&backup=download&version=3.5&backuppassword=",
    "&backup=upload&deleteAllData=deleteyes",
    "&backup=upload&restoreTemplate=yes&templateID=9&templateName=T9&template=x",
    "&backup=upload&restoreProgram=yes&programID=9&program=P9&ban=No",
    "&backup=upload&restoreClient=yes&clientID=9&programID=1&name=C9&email=&homephone=&cellphone=&address="
    "&city=&state=&zip=&country=&notes=&banned=No",
    "&backup=upload&restoreKey=yes&keyID=9&clientID=1&programID=1&regKey=K9&used=No&useAmount=Unlimited"
    "&countAmount=0&banned=No&firstIP=&notes=&expirationDate=0",
    "&backup=upload&restoreIP=yes&ipID=9&keyID=1&programID=1&clientID=1&ipAddress=9.9.9.9&winUsername="
    "&bannedIP=No&bannedWinUsername=No&overrideAll=No",
    "&changePassword=yes&newPassword=5eb65d433a752f20d1da4eb86c784c8a",
    "&deleteAccount=yes",
};

// For each command the test tries four bad forms. It sends a password of the wrong case, a
// username with no password, and a good digest with no username. Last, it sends a digest cut to 31
// characters.
TEST(Credentials, WrongOrMissingDigestGetsNoAndChangesNothing)
{
    Harness h(Harness::testConfig());
    h.seed();
    // Taken before the loop, so any change made by a refused command shows as a difference at the
    // end.
    const std::string before = h.snapshot();
    const std::string good = md5Hex("secret");
    for (const char* command : kAccountCommands) {
        std::string q = command;
        EXPECT_EQ(h.as(h.user(), "Secret", q), "no") << q;
        EXPECT_EQ(h.open(q + "&username=author%40example.com"), "no") << q;
        EXPECT_EQ(h.open(q + "&password=" + good), "no") << q;
        EXPECT_EQ(h.open(q + "&username=author%40example.com&password=" + good.substr(0, 31)), "no") << q;
    }
    EXPECT_EQ(h.snapshot(), before);
    // sendMail is among the commands, and it must not have sent anything.
    EXPECT_EQ(h.mailer().sent.size(), 0u);
}

TEST(Credentials, ThePasswordIsStoredOnlyAsASlowHash)
{
    Harness h(Harness::testConfig());
    h.registerUser("me@example.com", "pw");
    auto st = h.service().database().statement("SELECT pass_hash FROM accounts");
    ASSERT_TRUE(st.step());
    std::string stored = st.text(0);
    // rfind at position 0 is a prefix test: the stored value must begin with the argon2id marker.
    EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u) << stored;
    // The MD5 digest the client sends must not appear anywhere inside the stored text either.
    EXPECT_EQ(stored.find(md5Hex("pw")), std::string::npos);
}

} // namespace
} // namespace nolt::test
