// What keeps an open server from being used against its operator or its authors: closed
// registrations, confirmed addresses, the sender check, mail quotas and device tokens.

#include "accounts/stored_bytes.h"
#include "process.h"
#include "server_harness.h"
#include "wire/text.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

namespace nolt::test {
namespace {

// Every clock in these tests starts here, and the quota test sets later moments from it: kStart +
// 24 * 3600 + 1 is one second past a day after the seed.
constexpr std::int64_t kStart = 1'800'000'000; // a fixed moment; tests move it by hand

// A service whose clock the test turns.
struct Clocked
{
    // The clock handed to the service reads now, which is declared before h and so is set before
    // h's constructor runs. A database path, when given, is another Harness's database, so two
    // instances share it.
    explicit Clocked(ServerConfig config = Harness::testConfig(), std::string database = {})
        : h([&] {
              // load() reads now at each call, so every later change the test makes to now is what
              // the service sees as the time.
              config.clock = [this] { return now.load(); };
              config.databasePath = std::move(database);
              return config;
          }())
    {
    }
    // Tests turn the clock with += or plain assignment; each Clocked has its own now, so two
    // instances sharing a database must be moved together.
    std::atomic<std::int64_t> now{kStart};
    Harness h;
};

// Program "Alpha" with the user Ann at ann@example.com, for the account h is logged in as.
void addAnn(Harness& h)
{
    // A failed ASSERT here ends only addAnn, not the calling test; the checks after it then run
    // against an incomplete program.
    ASSERT_EQ(h.call("&addProgram=yes&program=Alpha"), "yes");
    ASSERT_EQ(h.call("&addClient=yes&program=Alpha&newName=Ann"), "yes");
    // clientID=1 is the client just added; the address saved here is the one mailTo sends to.
    ASSERT_EQ(
        h.call(
            "&saveClient=yes&program=Alpha&clientID=1&newName=Ann&newEmail=ann%40example.com"
            "&newHomePhone=&newCellPhone=&newAddress=&newCity=&newState=&newZip=&newCountry=&newBanned=No"),
        "yes");
}

// Builds a sendMail form that starts with '&'; clientID and programID 1 name the program and user
// that addAnn or the seed creates.
std::string mailTo(const std::string& from)
{
    return "&sendMail=yes&mailFrom=" + enc(from) +
           "&mailTo=ann%40example.com&mailSubject=Hi&mailMessage=Hello&clientID=1&programID=1";
}

// The password goes out as its MD5 hex digest, never as typed.
std::string creds(const std::string& user, const std::string& password)
{
    return "&username=" + enc(user) + "&password=" + md5Hex(password);
}

// The protocol-2 refusal document: refused("quota", "storage") is
// "no\n[REFUSED]\nreason=quota\nquota=storage\n", while refused("limit") ends after
// "reason=limit\n", with no quota line.
std::string refused(const std::string& reason, const std::string& quota = {})
{
    return "no\n[REFUSED]\nreason=" + reason + "\n" + (quota.empty() ? "" : "quota=" + quota + "\n");
}

TEST(Safeguards, RegistrationsAreClosedUnlessOpenedAndTheOperatorMakesAccounts)
{
    Harness h(Harness::testConfig());
    // A database of its own in the harness's directory, so the command-line runs below start from
    // no accounts.
    const std::string db = (h.dir() / "nolt.db").string();
    const std::string passwordFile = (h.dir() / "password").string();
    // "from a file" has 11 characters, enough for the 8-character rule, so the account read from
    // this file is made.
    std::ofstream(passwordFile) << "from a file\n";

    // The password never comes from the command line, and a short one is refused.
    struct Case
    {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        // The expected exit status: 2 when no usable password was given, 1 when the account exists
        // already or is missing, 0 on success.
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {{"--add-account", "op@example.com"},
         {},
         2,
         "",
         "nolt-server: no password: give --account-password-file or NOLT_ACCOUNT_PASSWORD, or run on a "
         "terminal\n"},
        {{"--add-account", "op@example.com"},
         {{"NOLT_ACCOUNT_PASSWORD", "short"}},
         2,
         "",
         "nolt-server: the password needs at least 8 characters\n"},
        {{"--add-account", "op@example.com"},
         {{"NOLT_ACCOUNT_PASSWORD", "operator secret"}},
         0,
         "nolt-server: made the account op@example.com (its address counts as confirmed)\n",
         ""},
        {{"--add-account", "op@example.com"},
         {{"NOLT_ACCOUNT_PASSWORD", "operator secret"}},
         1,
         "",
         "nolt-server: the account op@example.com exists already\n"},
        {{"--add-account", "two@example.com", "--account-password-file", passwordFile},
         {},
         0,
         "nolt-server: made the account two@example.com (its address counts as confirmed)\n",
         ""},
        {{"--remove-account", "two@example.com"},
         {},
         0,
         "nolt-server: removed the account two@example.com and all its records\n",
         ""},
        {{"--remove-account", "two@example.com"}, {}, 1, "", "nolt-server: no account two@example.com\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--database", db};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Finished done = runServer(args, c.env);
        // Names the failing case by its first two arguments.
        EXPECT_EQ(done.status, c.status) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(done.out, c.out);
        EXPECT_EQ(done.err, c.err);
    }
    Finished listed = runServer({"--database", db, "--list-accounts"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out.substr(0, 15), "op@example.com\t");
    EXPECT_EQ(listed.out.substr(listed.out.size() - 11), "\tconfirmed\n");

    // Port 0 leaves the choice of port to the process; waitListening reports the port it listens
    // on.
    ServerProcess server({"--port", "0", "--database", db, "--outbox", (h.dir() / "out.mbox").string()});
    int port = server.waitListening();
    ASSERT_GT(port, 0) << server.err();
    httplib::Client client("127.0.0.1", port);
    // The query strings are already form-encoded by enc and creds, so httplib must not encode them
    // again.
    client.set_url_encode(false);
    const std::string base = "/NoltSystem/index.php?access=yes";
    // With registrations not opened, the server says so, a registration is refused, and only the
    // account the operator made can log in.
    EXPECT_NE(client.Get(base + "&getServerDetails=yes")->body.find("\nallowRegistrations=no\n"),
              std::string::npos);
    EXPECT_EQ(client.Get(base + "&register=yes" + creds("new@example.com", "whatever1"))->body, "no");
    EXPECT_EQ(
        client.Get(base + "&checkLogin=yes" + creds("op@example.com", "operator secret"))->body.substr(0, 4),
        "yes\n");
}

TEST(Safeguards, AnAccountMailsOnlyOnceItsAddressIsConfirmedByTheMailedLink)
{
    ServerConfig config = Harness::testConfig();
    // The link in the confirmation mail must begin with this URL followed by
    // "&confirmAccount=yes&token=".
    config.publicUrl = "https://nolt.example/NoltSystem/index.php?access=yes";
    Clocked c(config);
    Harness& h = c.h;
    ASSERT_EQ(h.open("&register=yes" + creds("new@example.com", "pw")), "yes");
    ASSERT_EQ(h.mailer().sent.size(), 1u);
    const Mail confirmation = h.mailer().sent[0];
    EXPECT_EQ(confirmation.to, "new@example.com");
    const std::string link = Harness::confirmationLink(confirmation);
    const std::string start = config.publicUrl + "&confirmAccount=yes&token=";
    EXPECT_EQ(link.substr(0, start.size()), start);
    // 256 bits are 32 bytes; Base64url without padding needs ceil(32 * 8 / 6) = 43 characters.
    EXPECT_EQ(link.size(), start.size() + 43) << "256 bits, Base64url";
    // Only the token's hash is kept.
    {
        Database& db = h.service().database();
        std::lock_guard lock(db.mutex());
        // One registration so far, so the first row is this token's.
        auto st = db.statement("SELECT token_hash FROM confirmations");
        ASSERT_TRUE(st.step());
        // The stored value appears nowhere in the link, so the token itself is not kept in the
        // table.
        EXPECT_EQ(link.find(st.text(0)), std::string::npos);
    }

    h.login("new@example.com", "pw");
    addAnn(h);
    EXPECT_EQ(h.call(mailTo("new@example.com")), "no") << "protocol 1: the same word as ever";
    // The same refusal as a POST with credentials gets the protocol-2 document naming the reason.
    EXPECT_EQ(h.post(mailTo("new@example.com") + creds("new@example.com", "pw")), refused("unconfirmed"));
    // A link with one character added confirms nothing; it is tried before the real link, which
    // still works afterwards.
    EXPECT_EQ(h.followLink(link + "x").find("Address confirmed"), std::string::npos);

    // 47 hours is still inside the 48-hour life of the link.
    c.now += 47 * 3600;
    EXPECT_NE(h.followLink(link).find("<h1>Address confirmed</h1>"), std::string::npos);
    EXPECT_EQ(h.call(mailTo("new@example.com")), "yes");
    EXPECT_NE(h.followLink(link).find("<h1>Link not valid</h1>"), std::string::npos) << "one use";

    // A link followed after 48 hours confirms nothing.
    ASSERT_EQ(h.open("&register=yes" + creds("late@example.com", "pw")), "yes");
    const std::string late = Harness::confirmationLink(h.mailer().sent.back());
    // One second past 48 hours from the late registration: that link has expired.
    c.now += 48 * 3600 + 1;
    EXPECT_NE(h.followLink(late).find("Link not valid"), std::string::npos);
    h.login("late@example.com", "pw");
    addAnn(h);
    EXPECT_EQ(h.call(mailTo("late@example.com")), "no");
    // A password mailed to the address, once used, shows the address is the owner's as well.
    ASSERT_EQ(h.open("&forgotPassword=yes&email=late%40example.com"), "yes");
    const std::string mailed = h.mailer().sent.back().body;
    // The 10 skips "Password: ", and the next 12 characters are taken as the mailed password;
    // logging in with it stands in for confirming the address.
    h.login("late@example.com", mailed.substr(mailed.find("Password: ") + 10, 12));
    EXPECT_EQ(h.call(mailTo("late@example.com")), "yes");

    // An account whose link cannot be mailed is not kept.
    h.mailer().fail = true;
    EXPECT_EQ(h.open("&register=yes" + creds("lost@example.com", "pw")), "no");
    // userExists answers "no", so the failed registration left no account behind.
    EXPECT_EQ(h.open("&userExists=yes&username=lost%40example.com"), "no");
}

TEST(Safeguards, TheConfirmationLinkStartsWithThePublicUrlOrTheOneTheConsoleCalled)
{
    // With no public URL the link is built from the address the request came to; with one that has
    // no query, the token parameters follow after '?' instead of '&'.
    const std::pair<std::string, std::string> cases[] = {
        {"", "http://localhost:8750/NoltSystem/index.php?access=yes&confirmAccount=yes&token="},
        {"https://k.example/NoltSystem/index.php",
         "https://k.example/NoltSystem/index.php?confirmAccount=yes&token="},
    };
    for (const auto& [publicUrl, start] : cases) {
        ServerConfig config = Harness::testConfig();
        config.publicUrl = publicUrl;
        Harness h(config);
        ASSERT_EQ(h.open("&register=yes" + creds("new@example.com", "pw")), "yes");
        const std::string link = Harness::confirmationLink(h.mailer().sent.back());
        EXPECT_EQ(link.substr(0, start.size()), start);
        // Each link must also confirm the address when followed, not only look right.
        EXPECT_NE(h.followLink(link).find("Address confirmed"), std::string::npos) << link;
    }
}

TEST(Safeguards, TheSenderIsTheAccountsAddressUnlessTheOperatorChoseOtherwise)
{
    // By the expected answers, the Account policy compares addresses ignoring case, lowercasing a
    // bare address, and with two bracketed addresses it takes the last one as the sender's
    // address.
    struct Case
    {
        MailFromPolicy policy;
        std::string mailFrom;
        std::string answer; // as a protocol-2 console gets it
        // The From the sent mail must carry; empty where nothing is sent.
        std::string from;
        // Empty when no Reply-To is expected: under ReplyTo, a foreign address moves here and From
        // becomes mailSender, keeping any display name.
        std::string replyTo;
    } cases[] = {
        {MailFromPolicy::Account, "Author <author@example.com>", "yes", "Author <author@example.com>", ""},
        {MailFromPolicy::Account, "AUTHOR@Example.com", "yes", "author@example.com", ""},
        {MailFromPolicy::Account, "", "yes", "author@example.com", ""},
        {MailFromPolicy::Account, "Security Team <security@bank.example>", refused("sender"), "", ""},
        {MailFromPolicy::Account, "Author <security@bank.example> <author@example.com>", "yes",
         "Author <security@bank.example> <author@example.com>", ""},
        {MailFromPolicy::ReplyTo, "Security Team <security@bank.example>", "yes",
         "Security Team <nolt@server.example>", "security@bank.example"},
        {MailFromPolicy::ReplyTo, "security@bank.example", "yes", "nolt@server.example",
         "security@bank.example"},
        {MailFromPolicy::ReplyTo, "Author <author@example.com>", "yes", "Author <author@example.com>", ""},
        {MailFromPolicy::Any, "Security Team <security@bank.example>", "yes",
         "Security Team <security@bank.example>", ""},
        {MailFromPolicy::Any, "", "no", "", ""},
        // A line break in a name could add headers: refused under every policy.
        {MailFromPolicy::ReplyTo, "Team\r\nBcc: x@y.z <security@bank.example>", "no", "", ""},
        {MailFromPolicy::Account, "Author\nBcc: x@y.z <author@example.com>", "no", "", ""},
    };
    // A fresh harness for each case, so each sent mail is sent[0] and no mail carries over between
    // cases.
    for (const Case& c : cases) {
        ServerConfig config = Harness::testConfig();
        config.mailFromPolicy = c.policy;
        // The server's own sender, which the ReplyTo policy puts in From in place of a foreign
        // address.
        config.mailSender = "nolt@server.example";
        Harness h(config);
        h.seed();
        SCOPED_TRACE(c.mailFrom);
        EXPECT_EQ(h.post(mailTo(c.mailFrom) + creds(h.user(), h.password())), c.answer);
        // Any answer other than "yes", whether a refusal document or a bare "no", must have sent
        // nothing.
        if (c.answer != "yes") {
            EXPECT_TRUE(h.mailer().sent.empty());
            continue;
        }
        ASSERT_EQ(h.mailer().sent.size(), 1u);
        const Mail& sent = h.mailer().sent[0];
        EXPECT_EQ(sent.from, c.from);
        EXPECT_EQ(sent.replyTo, c.replyTo);
        // Formats the message with a fixed date, so only the Reply-To header line, framed by
        // CRLFs, is checked.
        const std::string text = formatMessage(sent, "Sun, 13 Dec 2026 11:00:00 +0000");
        if (!c.replyTo.empty()) {
            EXPECT_NE(text.find("\r\nReply-To: " + c.replyTo + "\r\n"), std::string::npos) << text;
        }
    }
}

TEST(Safeguards, AWritePastTheStorageQuotaIsTakenBackWhileOnesThatMakeRoomGoOn)
{
    ServerConfig config = Harness::testConfig();
    // A quota of 4000 stored bytes for the account.
    config.storedBytes = 4000;
    Harness h(config);
    h.seed();
    auto stored = [&h] {
        std::lock_guard lock(h.service().database().mutex());
        // Counts account 1's stored bytes under the database lock the service uses.
        return storedBytes(h.service().database(), 1);
    };
    // With the seed below 1500 bytes, 1500 bytes of notes fit under 4000, but 2500 bytes of key
    // notes on top of both pass it.
    ASSERT_LT(stored(), 1500);
    const std::string own = creds(h.user(), h.password());
    auto notes = [](const std::string& text) {
        return "&saveClientNotes=yes&newNotes=" + text + "&programID=1&clientID=1";
    };
    const std::string keyNotes =
        "&saveKeyNotes=yes&newNotes=" + std::string(2500, 'k') + "&programID=1&clientID=1&key=K-ANN";
    EXPECT_EQ(h.post(notes(std::string(1500, 'n')) + own), "yes");
    EXPECT_EQ(h.post(keyNotes + own), refused("quota", "storage"));
    EXPECT_EQ(h.call(keyNotes), "no") << "protocol 1: the same word as ever";
    // The refused key notes were not kept in part: reading them back finds no 'k' run.
    EXPECT_EQ(h.call("&getKeyNotes=yes&programID=1&clientID=1&key=K-ANN").find("kkk"), std::string::npos)
        << "taken back";
    // A batch past the quota is taken back whole.
    const std::string item = enc("backup=upload&restoreTemplate=yes&templateID=9&templateName=T&template=" +
                                 std::string(2500, 't'));
    EXPECT_EQ(h.post("&batch=yes&items=1&item1=" + item + own), refused("quota", "storage"));
    // Template 9 from the refused batch does not exist.
    EXPECT_EQ(h.call("&getTemplateData=yes&templateID=9"), "no");

    // Emptying the client notes frees their 1500 bytes, so the same key notes now fit.
    EXPECT_EQ(h.post(notes("") + own), "yes");
    EXPECT_EQ(h.post(keyNotes + own), "yes");
    // An account past its quota (another server wrote, the quota was lowered) can still make room.
    {
        Database& db = h.service().database();
        std::lock_guard lock(db.mutex());
        // Both statements set the notes to 5000 characters of 'x', more than the whole quota,
        // bypassing the service.
        db.exec(db.isPostgres()
                    ? "UPDATE clients SET notes = repeat('x', 5000) WHERE account_id = 1 AND id = 1"
                    : "UPDATE clients SET notes = printf('%.5000c', 'x') WHERE account_id = 1 AND id = 1");
    }
    // A second service on the same database sees the account already past its quota.
    config.databasePath = h.database();
    Harness other(config);
    other.login(h.user(), h.password());
    // A write that adds bytes is refused, one that shrinks the notes is taken, and after it there
    // is room again.
    EXPECT_EQ(other.post("&addProgram=yes&program=Beta" + own), refused("quota", "storage"));
    EXPECT_EQ(other.post(notes("short") + own), "yes");
    EXPECT_EQ(other.post("&addProgram=yes&program=Beta" + own), "yes");
}

// Counts every answer of n mails by the author, as a protocol-2 console gets them.
std::map<std::string, int> sendMany(Harness& h, int n)
{
    // Keyed by the whole answer text, so "yes" and each refusal document are counted apart.
    std::map<std::string, int> answers;
    for (int i = 0; i < n; ++i)
        ++answers[h.post(mailTo(h.user()) + creds(h.user(), h.password()))];
    return answers;
}

TEST(Safeguards, MailQuotasPerHourAndDayAreSmallerForAYoungAccountAndSharedByInstances)
{
    ServerConfig config = Harness::testConfig();
    // Young accounts get 3 mails an hour and 5 a day; older ones 4 and 7.
    config.newAccountMailsPerHour = 3;
    config.newAccountMailsPerDay = 5;
    config.mailsPerHour = 4;
    config.mailsPerDay = 7;
    Clocked one(config);
    one.h.seed();
    // A second instance on the same database counts the same mails.
    Clocked two(config, one.h.database());
    two.h.login(one.h.user(), one.h.password());
    const std::string used = refused("quota", "mail");
    using Answers = std::map<std::string, int>;

    EXPECT_EQ(sendMany(one.h, 2), (Answers{{"yes", 2}}));
    // Two sent by one, so only the third of these fits the young hourly 3.
    EXPECT_EQ(sendMany(two.h, 2), (Answers{{"yes", 1}, {used, 1}})) << "young: 3 an hour";
    EXPECT_EQ(two.h.call(mailTo(one.h.user())), "no") << "protocol 1: the same word as ever";
    one.now += 3600;
    two.now += 3600;
    // A new hour, and the day so far holds 3 sent mails: 2 more reach 5. Refused attempts must not
    // count toward the day, or only 1 would pass here.
    EXPECT_EQ(sendMany(one.h, 3), (Answers{{"yes", 2}, {used, 1}})) << "young: 5 a day";

    // A day old: the larger quotas, counted over the last hour and the last day.
    one.now = two.now = kStart + 24 * 3600 + 1;
    // One second past a day since the seed, the account gets the larger quotas.
    EXPECT_EQ(sendMany(two.h, 5), (Answers{{"yes", 4}, {used, 1}})) << "4 an hour";
    one.now = two.now = kStart + 24 * 3600 + 3601;
    // The day now starts at kStart + 3601, after every mail sent so far in the first two hours,
    // leaving only the 4 just sent.
    EXPECT_EQ(sendMany(one.h, 4), (Answers{{"yes", 3}, {used, 1}})) << "7 a day: 4 sent in the last day";
    one.now = two.now = kStart + 2 * 24 * 3600 + 3602;
    // The last day now starts just after the 4 and 3 sent above, so all 4 go, within the hourly 4.
    EXPECT_EQ(sendMany(one.h, 4), (Answers{{"yes", 4}}));
    // 2 + 1 + 2 + 4 + 3 + 4 = 16 mails between the two instances.
    EXPECT_EQ(one.h.mailer().sent.size() + two.h.mailer().sent.size(), 16u);
}

TEST(Safeguards, ZeroSwitchesAQuotaOff)
{
    ServerConfig config = Harness::testConfig();
    config.newAccountMailsPerHour = 0;
    config.newAccountMailsPerDay = 4;
    Clocked c(config);
    c.h.seed();
    // With the hourly quota at 0 only the daily 4 limits, so the fifth of five mails is refused.
    EXPECT_EQ(sendMany(c.h, 5), (std::map<std::string, int>{{"yes", 4}, {refused("quota", "mail"), 1}}));
}

std::string deviceTokenOf(const std::string& answer)
{
    // The deviceToken value from the DEVICE section of a protocol-2 answer; a protocol-1 answer
    // has no such section.
    return parseDocument(answer).value("DEVICE", "deviceToken");
}

// Guesses from a thousand addresses, each under its own limit, lock the account to fresh
// credentials; the author's consoles with a device token go on, and no guess gets in.
TEST(Safeguards, GuessesFromEverywhereNeverLockOutAConsoleWithADeviceToken)
{
    ServerConfig config = Harness::testConfig();
    // Ten failures per address and a hundred for the account from all addresses.
    config.loginFailures = 10;
    config.accountFailures = 100;
    // Every login here is a fresh one: none passes as a session that proved itself a moment ago.
    config.credentialTtl = std::chrono::seconds(0);
    Harness h(config);
    h.registerUser("author@example.com", "right");
    const std::string right = creds("author@example.com", "right");
    const std::string login = "&checkLogin=yes";

    const std::string fromGet = h.open(login + right, "127.0.0.1");
    EXPECT_EQ(fromGet.find("[DEVICE]"), std::string::npos) << "protocol 1 answers as ever";
    // Each POST login from a new place hands out a token; the desk and laptop tokens must differ.
    std::string desk = deviceTokenOf(h.post(login + right, "127.0.0.1"));
    const std::string laptop = deviceTokenOf(h.post(login + right, "127.0.1.1"));
    ASSERT_EQ(desk.size(), 43u);
    ASSERT_NE(desk, laptop);
    {
        Database& db = h.service().database();
        std::lock_guard lock(db.mutex());
        // Searches the stored hashes for the tokens as handed out.
        auto st = db.statement("SELECT COUNT(*) FROM devices WHERE token_hash = ?1 OR token_hash = ?2");
        st.bindAll(desk, laptop);
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.integer(0), 0) << "only hashes are kept";
    }

    int authorIn = 0, attackerIn = 0, freshRefused = 0;
    std::string lastFresh;
    for (int round = 0; round < 3; ++round) {
        for (int a = 0; a < 1000; ++a) {
            // Third octet 2 to 5 and fourth 1 to 250 give 1000 distinct addresses, each used once
            // a round, three times in all, well under 10.
            const std::string peer =
                "127.0." + std::to_string(2 + a / 250) + "." + std::to_string(a % 250 + 1);
            // A made-up device token opens nothing either.
            const std::string guess = login + creds("author@example.com", "guess" + std::to_string(a)) +
                                      (a % 2 ? "&deviceToken=" + laptop.substr(1) + "x" : "");
            if (h.post(guess, peer).substr(0, 3) == "yes")
                ++attackerIn;
            // Every hundredth guess, 10 a round and 30 in all; the first comes after the 100th
            // failure, so the account is already closed to fresh credentials.
            if (a % 100 == 99) {
                std::string answer = h.post(login + right + "&deviceToken=" + desk, "127.0.0.1");
                authorIn += answer.substr(0, 4) == "yes\n";
                desk = deviceTokenOf(answer); // each login hands out the next token
                // The laptop keeps one token throughout; a data request with it still gets
                // through. Two successes per check, over 30 checks, make the expected 60.
                authorIn += h.post("&getTemplates=yes" + right + "&deviceToken=" + laptop, "127.0.1.1") ==
                            "yes\n[TEMPLATES]\n";
                // A login from an address never seen before, with the right password but no token.
                lastFresh = h.post(login + right, "127.0.9.9");
                freshRefused += lastFresh == refused("limit");
            }
        }
    }
    EXPECT_EQ(attackerIn, 0);
    EXPECT_EQ(authorIn, 60);
    EXPECT_EQ(freshRefused, 30) << "fresh credentials are refused while the account is under attack";
    EXPECT_EQ(h.open(login + right, "127.0.9.9"), "no") << "protocol 1: the same word as ever";

    // The token shown last was replaced: the one before it no longer counts.
    const std::string old = desk;
    // Logging in with the latest token hands out its successor; using the same token a second time
    // is refused like fresh credentials.
    desk = deviceTokenOf(h.post(login + right + "&deviceToken=" + old, "127.0.0.1"));
    ASSERT_EQ(desk.size(), 43u);
    EXPECT_EQ(h.post(login + right + "&deviceToken=" + old, "127.0.0.1"), refused("limit"));
}

// One form POST over its own connection from the loopback address source, as a console on another
// machine would send it; the answer's body, or empty when none came.
std::string postFrom(const std::string& source, int port, const std::string& form)
{
    // A raw socket, so the connection can be bound to a chosen source address that the server then
    // sees as the peer.
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    std::string answer;
    // On a failed bind or connect no request is sent and the answer stays empty.
    if (::bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        ::connect(sock, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0) {
        const std::string request = "POST /NoltSystem/index.php?access=yes HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                    "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                    std::to_string(form.size()) + "\r\nConnection: close\r\n\r\n" + form;
        // MSG_NOSIGNAL keeps a closed connection from raising SIGPIPE in the test.
        if (::send(sock, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
            char buffer[4096];
            // Reads until the server closes, which Connection: close asks for.
            for (ssize_t got; (got = ::recv(sock, buffer, sizeof buffer, 0)) > 0;)
                answer.append(buffer, std::size_t(got));
        }
    }
    ::close(sock);
    const std::size_t body = answer.find("\r\n\r\n");
    // The body is everything after the first blank line; an answer without headers gives an empty
    // string.
    return body == std::string::npos ? std::string() : answer.substr(body + 4);
}

// The same siege against the program itself, with its shipped limits, over its HTTP front.
TEST(Safeguards, TheProgramKeepsTheAuthorInWhileAThousandAddressesGuess)
{
    // The harness serves only for its directory; the server runs as its own process.
    Harness h(Harness::testConfig());
    const std::string db = (h.dir() / "siege.db").string();
    // The account is made by the command line, with the password from the environment.
    ASSERT_EQ(runServer({"--database", db, "--add-account", "author@example.com"},
                        {{"NOLT_ACCOUNT_PASSWORD", "the right one"}})
                  .status,
              0);
    ServerProcess server({"--port", "0", "--database", db, "--outbox", (h.dir() / "out.mbox").string()});
    const int port = server.waitListening();
    ASSERT_GT(port, 0) << server.err();
    // No leading '&': postFrom sends this as the start of the body.
    const std::string right = "checkLogin=yes" + creds("author@example.com", "the right one");
    std::string token = deviceTokenOf(postFrom("127.0.0.1", port, right));
    ASSERT_EQ(token.size(), 43u);

    int authorIn = 0, attackerIn = 0, locked = 0;
    for (int a = 0; a < 1000; ++a) {
        // Third octet 10 to 14 and fourth 1 to 200 give each of the 1000 guesses its own address.
        const std::string peer = "127.0." + std::to_string(10 + a / 200) + "." + std::to_string(a % 200 + 1);
        const std::string answer =
            postFrom(peer, port, "checkLogin=yes" + creds("author@example.com", "guess " + peer));
        attackerIn += answer.starts_with("yes");
        locked += answer == refused("limit");
        // Ten checks in all, each with the token the previous login handed out.
        if (a % 100 == 99) {
            const std::string mine = postFrom("127.0.0.1", port, right + "&deviceToken=" + token);
            authorIn += mine.starts_with("yes\n");
            token = deviceTokenOf(mine);
        }
    }
    EXPECT_EQ(attackerIn, 0);
    EXPECT_EQ(authorIn, 10);
    // Each address stayed under its limit of 10; the 100th failure from everywhere closed the account to
    // later guesses, which then cost no hash. (900 unless the run took longer than the minute's pause; the
    // exact counts are shown against the service above.)
    EXPECT_GT(locked, 0);
}

// On PostgreSQL several servers serve one database: each sees the failures the others counted.
TEST(Safeguards, ServersOnOnePostgresDatabaseShareFailuresAndPauses)
{
    // The test needs the PostgreSQL run, where several servers can share one database.
    if (!testingPostgres())
        GTEST_SKIP() << "one SQLite server keeps its counts in memory";
    ServerConfig config = Harness::testConfig();
    config.loginFailures = 10;
    config.accountFailures = 16;
    config.credentialTtl = std::chrono::seconds(0);
    Clocked one(config);
    one.h.registerUser("author@example.com", "right");
    Clocked two(config, one.h.database());
    const std::string wrong = "&checkLogin=yes" + creds("author@example.com", "wrong");
    const std::string right = "&checkLogin=yes" + creds("author@example.com", "right");
    // Five failures on each server from one address make ten, the per-address limit, once counted
    // together.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(one.h.post(wrong, "10.1.1.1"), "no");
        EXPECT_EQ(two.h.post(wrong, "10.1.1.1"), "no");
    }
    EXPECT_EQ(one.h.post(right, "10.1.1.1"), refused("rate")) << "ten from one address, five on each server";
    EXPECT_EQ(two.h.post(right, "10.1.1.1"), refused("rate"));
    // Six more failures from six other addresses bring the account to 16.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(one.h.post(wrong, "10.2.2." + std::to_string(i)), "no");
        EXPECT_EQ(two.h.post(wrong, "10.3.3." + std::to_string(i)), "no");
    }
    EXPECT_EQ(two.h.post(right, "10.4.4.4"), refused("limit")) << "sixteen for the account, from everywhere";
    // The pause ends by the shared wall clock.
    one.now += 61;
    two.now += 61;
    EXPECT_EQ(two.h.post(right, "10.1.1.1").substr(0, 4), "yes\n");
}

} // namespace
} // namespace nolt::test
