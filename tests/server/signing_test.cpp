/*
 * Checks the server's signed answers end to end with libsodium's detached Ed25519 signatures. Each
 * signature is verified against a field layout rebuilt in this file, not taken from the server.
 * SignedCheck seeds one account per test through a Harness and examines key checks that carry a
 * machine and a nonce. ProgramOffline adds protocol-2 form POSTs for per-program lease days and
 * offline license activation. Two standalone tests build their own Harness: one with a next
 * signing key and no lease days, and one with a key-check limit served over real HTTP through
 * HttpServer and an httplib client.
 */
#include "server_harness.h"
#include "service/signing.h"
#include "storage/database.h"
#include "wire/text.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace nolt::test {
namespace {

std::string fromBase64(const std::string& text, int variant = sodium_base64_VARIANT_ORIGINAL)
{
    // Decoded bytes never outnumber the text, so a buffer of its size suffices. Any decoding
    // failure gives an empty string, which the size checks in verifies then reject.
    std::string out(text.size(), '\0');
    std::size_t size = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          nullptr, &size, nullptr, variant) != 0)
        return {};
    out.resize(size);
    return out;
}

// The layout as docs/protocol.md writes it, spelled out here rather than taken from the server,
// so that a change to either shows.
std::string documentedLayout(const std::vector<std::string>& fields)
{
    std::string out;
    for (const std::string& field : fields) {
        // Each field is a 4-byte big-endian length followed by its bytes: "Alpha" gives 00 00 00
        // 05 then the five letters, and an empty field gives four zero bytes. The lengths keep
        // field boundaries apart, so "ab","c" and "a","bc" produce different bytes.
        const auto n = static_cast<std::uint32_t>(field.size());
        out += {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
        out += field;
    }
    return out;
}

bool verifies(const std::string& publicKeyBase64, const std::string& message,
              const std::string& signatureBase64)
{
    const std::string publicKey = fromBase64(publicKeyBase64);
    const std::string signature = fromBase64(signatureBase64);
    // A wrong-sized key or signature, including the empty result of bad Base64, fails before
    // libsodium is called. The library returns 0 only for a valid signature over exactly these
    // bytes.
    return publicKey.size() == crypto_sign_PUBLICKEYBYTES && signature.size() == crypto_sign_BYTES &&
           crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                       reinterpret_cast<const unsigned char*>(publicKey.data())) == 0;
}

const std::string kNonce = "AAECAwQFBgcICQoLDA0ODw"; // bytes 0..15
// The protocol-1 check of the seeded key; tests append a machine and a nonce to ask for a signed
// answer.
const std::string kCheck = "&checkKey=yes&account=author%40example.com&program=Alpha&key=K-ANN&winUsername=w";

class SignedCheck : public ::testing::Test
{
protected:
    // Every test starts from the seeded account: program Alpha, users Ann and Bob, key K-ANN, with
    // one check already made.
    void SetUp() override { h.seed(); }

    // The facts a check's signature must cover, for an answer that came with them.
    std::string signedBytes(const Plain& answer, const std::string& key = "K-ANN",
                            const std::string& machine = "m-1")
    {
        // The account, program, key and machine come from the ask, and the nonce enters as its
        // decoded bytes, not its text. The other four fields are read back from the answer. A
        // missing one becomes <absent>, so verification then fails.
        return documentedLayout({"nolt-check-1", "author@example.com", "Alpha", key, machine,
                                 fromBase64(kNonce, sodium_base64_VARIANT_URLSAFE_NO_PADDING),
                                 answer.value("CHECK", "result"), answer.value("CHECK", "expirationDate"),
                                 answer.value("CHECK", "issued"), answer.value("CHECK", "leaseUntil")});
    }
    std::string details(const std::string& name)
    {
        // Asked without credentials.
        return parseDocument(h.open("&getServerDetails=yes")).value("SERVER", name);
    }

    Harness h{Harness::testConfig()};
};

TEST_F(SignedCheck, ServerDetailsPublishTheKeyKeptBesideTheDatabaseForItsOwnerOnly)
{
    const std::string publicKey = details("publicKey");
    // An Ed25519 public key is crypto_sign_PUBLICKEYBYTES, 32 bytes.
    EXPECT_EQ(fromBase64(publicKey).size(), 32u);
    EXPECT_EQ(details("keyID"), keyIdOf(fromBase64(publicKey)));
    EXPECT_EQ(details("keyID").size(), 16u);

    // Beside the SQLite file, or beside the outbox on PostgreSQL: the harness keeps both in its folder.
    const std::string file = (h.dir() / "signing.key").string();
    struct stat info
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // Owner read and write only, with no group or other bits.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A restart signs with the same key; a key that others may read is refused.
    EXPECT_EQ(SigningKey::loadOrCreate(file).publicKeyBase64(), publicKey);
    ::chmod(file.c_str(), 0640);
    EXPECT_THROW(SigningKey::loadOrCreate(file), std::runtime_error);
    std::ofstream(h.dir() / "junk.key") << "not a key\n";
    ::chmod((h.dir() / "junk.key").c_str(), 0600);
    EXPECT_THROW(SigningKey::load((h.dir() / "junk.key").string()), std::runtime_error);
}

TEST_F(SignedCheck, EveryAnswerToANonceIsSignedAndOnlyAnOkCarriesALease)
{
    const std::string publicKey = details("publicKey");
    const std::string ask = kCheck + "&machine=m-1&nonce=" + kNonce;

    Plain ok = parseDocument(h.open(ask));
    EXPECT_EQ(ok.value("CHECK", "result"), "ok");
    const std::int64_t issued = std::stoll(ok.value("CHECK", "issued"));
    // The default lease ends seven days after issued: 7 × 86400 = 604800 seconds.
    EXPECT_EQ(std::stoll(ok.value("CHECK", "leaseUntil")), issued + 7 * 86400);
    EXPECT_EQ(ok.value("CHECK", "keyID"), details("keyID"));
    EXPECT_TRUE(verifies(publicKey, signedBytes(ok), ok.value("CHECK", "signature")));
    // Bound to the machine and the nonce it was asked with.
    EXPECT_FALSE(verifies(publicKey, signedBytes(ok, "K-ANN", "m-2"), ok.value("CHECK", "signature")));

    // Banning the key turns the same ask into a refusal, which must still be signed.
    ASSERT_EQ(
        h.call("&saveKey=yes&newExpirationDate=0&newUseAmount=Unlimited&newBanned=Yes&programID=1&clientID=1"
               "&key=K-ANN"),
        "yes");
    const std::string banned = h.open(ask);
    // A refusal starts with no and lists the fields in signing order, with a leaseUntil of 0.
    EXPECT_TRUE(banned.starts_with("no\n[CHECK]\nresult=keyBanned\nexpirationDate=0\nissued=")) << banned;
    Plain refused = parseDocument(banned);
    EXPECT_EQ(refused.value("CHECK", "leaseUntil"), "0");
    EXPECT_TRUE(verifies(publicKey, signedBytes(refused), refused.value("CHECK", "signature")));

    // A key that doesn't exist is answered as unknown and signed over the key as it was asked.
    Plain unknown = parseDocument(h.open("&checkKey=yes&account=author%40example.com&program=Alpha&key=NOPE"
                                         "&machine=m-1&nonce=" +
                                         kNonce));
    EXPECT_EQ(unknown.value("CHECK", "result"), "unknown");
    EXPECT_TRUE(verifies(publicKey, signedBytes(unknown, "NOPE"), unknown.value("CHECK", "signature")));

    // Without a nonce the answer is the one old programs always read.
    EXPECT_EQ(h.open(kCheck), "no\n[CHECK]\nresult=keyBanned\n");
}

TEST_F(SignedCheck, AMalformedAskIsRefusedUnsigned)
{
    struct Case
    {
        const char* name;
        std::string extra;
    };
    // Each case is the check with one bad machine or nonce. Each must get a bare no, with no CHECK
    // group and so no signature. kNonce's form is 22 unpadded characters of the URL-safe alphabet.
    // A shorter nonce, one of 88 characters, an appended "==" (%3D%3D) and a '+' (%2B) from the
    // standard alphabet are all refused.
    const Case cases[] = {
        {"no machine", "&nonce=" + kNonce},
        {"empty machine", "&machine=&nonce=" + kNonce},
        {"long machine", "&machine=" + std::string(129, 'm') + "&nonce=" + kNonce},
        {"short nonce", "&machine=m&nonce=AAECAwQFBgcICQoLDA0O"},
        {"long nonce", "&machine=m&nonce=" + std::string(88, 'A')},
        {"padded nonce", "&machine=m&nonce=" + kNonce + "%3D%3D"},
        {"standard alphabet", "&machine=m&nonce=AAECAwQFBgcICQoLDA0O%2Bw"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(h.open(kCheck + c.extra), "no") << c.name;
}

// Protocol 2 as the console sends it: a form POST with the credentials last.
class ProgramOffline : public SignedCheck
{
protected:
    void SetUp() override
    {
        SignedCheck::SetUp();
        // Taken after seeding, as the reference for the times this test sends and expects.
        now = std::int64_t(std::time(nullptr));
    }
    std::string post(const std::string& query)
    {
        // Credentials go last, the user percent-encoded and the password as its MD5 digest, as the
        // console sends them.
        return h.post(query + "&username=" + enc(h.user()) + "&password=" + md5Hex(h.password()));
    }
    std::string leaseUntil() { return leaseUntil(h); }
    std::string leaseUntil(Harness& server)
    {
        Plain ok = parseDocument(server.open(kCheck + "&machine=m-1&nonce=" + kNonce));
        EXPECT_EQ(ok.value("CHECK", "result"), "ok");
        const std::string until = ok.value("CHECK", "leaseUntil");
        // Whole days between issued and leaseUntil: 604800 seconds gives "7 days". A leaseUntil of
        // 0 stays "0", meaning no lease.
        return until == "0"
                   ? "0"
                   : std::to_string((std::stoll(until) - std::stoll(ok.value("CHECK", "issued"))) / 86400) +
                         " days";
    }
    std::string activate(const std::string& rest, const std::string& key = "K-ANN")
    {
        return post("&activateOffline=yes&programID=1&clientID=1&key=" + key + rest);
    }
    std::int64_t now = 0;
};

TEST_F(ProgramOffline, AProgramsOwnDaysSetItsLeaseAndZeroGivesNone)
{
    const std::string settings = "&getProgramSettings=yes&programID=1";
    // An empty leaseDays means the program has no days of its own and the server's seven apply.
    EXPECT_EQ(post(settings), "yes\n[PROGRAM]\nban=No\nleaseDays=\nserverLeaseDays=7\n");
    EXPECT_EQ(leaseUntil(), "7 days");

    struct Case
    {
        const char* save; // the leaseDays parameter, or nullptr for none (the protocol-1 form)
        const char* stored;
        const char* lease;
    };
    // The cases run in order on one program. "3" gives 3 days and "0" gives no lease. A protocol-1
    // GET save without the parameter stores 0. An empty value clears the days back to the
    // server's. 3650 is accepted, while 3651 is refused below.
    for (const Case& c : {Case{"3", "3", "3 days"}, Case{"0", "0", "0"}, Case{nullptr, "0", "0"},
                          Case{"", "", "7 days"}, Case{"3650", "3650", "3650 days"}}) {
        SCOPED_TRACE(c.save ? c.save : "none");
        const std::string save = "&saveProgramSettings=yes&ban=No&programID=1";
        ASSERT_EQ(c.save ? post(save + "&leaseDays=" + c.save) : h.call(save), "yes");
        EXPECT_EQ(post(settings),
                  std::string("yes\n[PROGRAM]\nban=No\nleaseDays=") + c.stored + "\nserverLeaseDays=7\n");
        EXPECT_EQ(leaseUntil(), c.lease);
    }
    // Out of range or not a number: refused, and nothing changes (the ban neither).
    for (const char* days : {"-1", "3651", "x", "7d"})
        EXPECT_EQ(post(std::string("&saveProgramSettings=yes&ban=Yes&programID=1&leaseDays=") + days), "no")
            << days;
    // The last case's 3650 remains, and the ban sent with the refused saves was not applied.
    EXPECT_EQ(post(settings), "yes\n[PROGRAM]\nban=No\nleaseDays=3650\nserverLeaseDays=7\n");
    // Read by POST only, and only the account's own programs.
    EXPECT_EQ(h.call(settings), "no");
    EXPECT_EQ(post("&getProgramSettings=yes&programID=2"), "no");
}

TEST_F(ProgramOffline, ADatabaseOfTheVersionBeforeGainsTheDaysOnEitherEngine)
{
    // Two days are stored first, so the test can show they go with the column.
    ASSERT_EQ(post("&saveProgramSettings=yes&ban=No&programID=1&leaseDays=2"), "yes");
    {
        Database& db = h.service().database();
        // Holds the database's own mutex so these raw statements don't interleave with the
        // service's work.
        std::lock_guard lock(db.mutex());
        db.exec("ALTER TABLE programs DROP COLUMN lease_days");
        // Together these statements return the schema to version 5 without the column.
        db.exec("UPDATE schema_version SET version = 5");
    }
    ServerConfig config = Harness::testConfig();
    config.databasePath = h.database();
    // A second Harness on the same database upgrades it at start. It didn't make the database, so
    // only h drops it.
    Harness upgraded(config);
    upgraded.login("author@example.com", "secret");
    EXPECT_EQ(upgraded.service().database().schemaVersion(), Database::kSchemaVersion);
    EXPECT_EQ(leaseUntil(upgraded), "7 days") << "a program of before takes the server's days";
}

TEST_F(ProgramOffline, ALicenseIsSignedForTheMachineAndRecordedAsAnOfflineMachine)
{
    // A license end 30 days ahead: now + 2592000 seconds.
    const std::string until = std::to_string(now + 30 * 86400);
    const std::string answer = activate("&requestCode=code-1&until=" + until);
    ASSERT_TRUE(
        answer.starts_with("yes\nnolt-license-1\naccount=author@example.com\nprogram=Alpha\nkey=K-ANN\n"
                           "machine=code-1\nexpirationDate=0\nissued="))
        << answer;
    // The file after the status line: name=value lines, as the kit reads them.
    Plain license = parseDocument("yes\n[LICENSE]\n" + answer.substr(answer.find('\n', 4) + 1));
    EXPECT_EQ(license.value("LICENSE", "until"), until);
    EXPECT_EQ(license.value("LICENSE", "keyID"), details("keyID"));
    const std::string issued = license.value("LICENSE", "issued");
    // issued comes from the server's clock; a minute's slack covers the time since SetUp.
    EXPECT_LE(std::abs(std::stoll(issued) - now), 60);
    auto bytes = [&](const std::string& tag, const std::string& machine) {
        // License fields in order: tag, account, program, key, request code as machine, expiration
        // date, issued and until.
        return documentedLayout({tag, "author@example.com", "Alpha", "K-ANN", machine, "0", issued, until});
    };
    const std::string signature = license.value("LICENSE", "signature");
    EXPECT_TRUE(verifies(details("publicKey"), bytes("nolt-license-1", "code-1"), signature));
    EXPECT_FALSE(verifies(details("publicKey"), bytes("nolt-license-1", "code-2"), signature));
    // A license signature doesn't verify as a check signature, because the tag differs.
    EXPECT_FALSE(verifies(details("publicKey"), bytes("nolt-check-1", "code-1"), signature));

    // One record per machine, counted again when it is activated again.
    ASSERT_TRUE(activate("&requestCode=code-1&until=" + until).starts_with("yes\n"));
    const std::string ips = h.call("&getIPList=yes&key=K-ANN&client=Ann&program=Alpha");
    // The offline record carries ipAddress offline and the request code as winUsername, with uses
    // now 2.
    EXPECT_NE(
        ips.find("ipID=2\nkeyID=1\nuses=2\nprogramID=1\nclientID=1\nipAddress=offline\nwinUsername=code-1\n"
                 "bannedIP=No\nbannedWinUsername=No\noverrideAll=No\n"),
        std::string::npos)
        << ips;
}

TEST_F(ProgramOffline, WhatACheckWouldRefuseGetsNoLicense)
{
    ASSERT_EQ(h.call("&addKey=yes&key=K-BOB&program=Alpha&client=Bob"), "yes");
    ASSERT_EQ(h.call("&addProgram=yes&program=Beta"), "yes");
    const std::string until = "&until=" + std::to_string(now + 86400);
    const std::string good = "&requestCode=code-1" + until;
    // Kept so the end of the test can show that no refused activation recorded a machine.
    const std::string ips = h.call("&getIPList=yes&key=K-ANN&client=Ann&program=Alpha");
    struct Case
    {
        const char* why;
        std::string form;
    };
    // Each case differs from a valid activation in one point. The empty form stands for the valid
    // activation sent by GET. K-BOB is Bob's key, not client 1's. Program 2 is Beta, which has no
    // K-ANN. The request code must be present, on one line and shorter than 129 characters. until
    // must be present and not already past.
    const Case cases[] = {
        {"the GET form", ""},
        {"an unknown key", "&activateOffline=yes&programID=1&clientID=1&key=K-NONE" + good},
        {"another user's key", "&activateOffline=yes&programID=1&clientID=1&key=K-BOB" + good},
        {"another program", "&activateOffline=yes&programID=2&clientID=1&key=K-ANN" + good},
        {"no request code", "&activateOffline=yes&programID=1&clientID=1&key=K-ANN&requestCode=" + until},
        {"a code with a line break",
         "&activateOffline=yes&programID=1&clientID=1&key=K-ANN&requestCode=a%0Ab" + until},
        {"a code too long", "&activateOffline=yes&programID=1&clientID=1&key=K-ANN&requestCode=" +
                                std::string(129, 'c') + until},
        {"an end already past", "&activateOffline=yes&programID=1&clientID=1&key=K-ANN&requestCode=c&until=" +
                                    std::to_string(now - 1)},
        {"no end", "&activateOffline=yes&programID=1&clientID=1&key=K-ANN&requestCode=c"},
    };
    for (const Case& c : cases) {
        const std::string form =
            c.form.empty() ? "&activateOffline=yes&programID=1&clientID=1&key=K-ANN" + good : c.form;
        EXPECT_EQ(c.form.empty() ? h.call(form) : post(form), "no") << c.why;
    }
    // Another account may not sign for this one's key.
    h.registerUser("other@example.com", "secret2");
    // A valid login of another account, with this account's program, client and key IDs.
    EXPECT_EQ(h.post("&activateOffline=yes&programID=1&clientID=1&key=K-ANN" + good +
                     "&username=other%40example.com&password=" + md5Hex("secret2")),
              "no");

    const std::string save = "&newUseAmount=Unlimited&programID=1&clientID=1&key=K-ANN";
    // Each save sets one reason for refusal and the next save clears it, so each no has a single
    // cause.
    ASSERT_EQ(h.call("&saveKey=yes&newExpirationDate=0&newBanned=Yes" + save), "yes");
    EXPECT_EQ(activate(good), "no") << "a banned key";
    ASSERT_EQ(h.call("&saveKey=yes&newExpirationDate=1&newBanned=No" + save), "yes");
    EXPECT_EQ(activate(good), "no") << "an expired key";
    ASSERT_EQ(h.call("&saveKey=yes&newExpirationDate=0&newBanned=No" + save), "yes");
    ASSERT_EQ(h.call("&saveProgramSettings=yes&ban=Yes&programID=1"), "yes");
    EXPECT_EQ(activate(good), "no") << "a banned program";
    ASSERT_EQ(h.call("&saveProgramSettings=yes&ban=No&programID=1"), "yes");
    // saveClient sends every client field at once; only newBanned matters here.
    ASSERT_EQ(
        h.call("&saveClient=yes&program=Alpha&clientID=1&newName=Ann&newEmail=&newHomePhone=&newCellPhone="
               "&newAddress=&newCity=&newState=&newZip=&newCountry=&newBanned=Yes"),
        "yes");
    EXPECT_EQ(activate(good), "no") << "a banned user";
    EXPECT_EQ(h.call("&getIPList=yes&key=K-ANN&client=Ann&program=Alpha"), ips) << "nothing was recorded";
}

TEST(SigningConfig, LeaseDaysAndANextKeyDuringAChangeOver)
{
    // A folder of its own, outside any Harness, so the next key exists before the server starts.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("nolt-next-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string nextFile = (dir / "next.key").string();
    const std::string nextPublic = SigningKey::loadOrCreate(nextFile).publicKeyBase64();

    ServerConfig config = Harness::testConfig();
    // With no lease days, every answer's leaseUntil is 0.
    config.leaseDays = 0;
    config.signingNextKeyFile = nextFile;
    Harness h(config);
    h.seed();
    Plain server = parseDocument(h.open("&getServerDetails=yes"));
    EXPECT_EQ(server.value("SERVER", "nextPublicKey"), nextPublic);
    EXPECT_EQ(server.value("SERVER", "nextKeyID"), keyIdOf(fromBase64(nextPublic)));

    Plain ok = parseDocument(h.open(kCheck + "&machine=m-1&nonce=" + kNonce));
    EXPECT_EQ(ok.value("CHECK", "leaseUntil"), "0") << "no offline days: no lease";
    const std::string bytes = documentedLayout({"nolt-check-1", "author@example.com", "Alpha", "K-ANN", "m-1",
                                                fromBase64(kNonce, sodium_base64_VARIANT_URLSAFE_NO_PADDING),
                                                "ok", "0", ok.value("CHECK", "issued"), "0"});
    EXPECT_TRUE(verifies(server.value("SERVER", "publicKey"), bytes, ok.value("CHECK", "signature")));
    EXPECT_EQ(ok.value("CHECK", "nextKeyID"), server.value("SERVER", "nextKeyID"));
    EXPECT_TRUE(verifies(nextPublic, bytes, ok.value("CHECK", "nextSignature")));
    std::filesystem::remove_all(dir);
}

TEST(SignedCheckLimit, ASignedCheckPastTheLimitIsBusyWithRetryAfterAnOldOneStillNo)
{
    ServerConfig config = Harness::testConfig();
    // With a limit of 1, the first signed check passes and the second is over the limit.
    config.keyChecks = 1;
    Harness h(config);
    h.seed();
    HttpServer http(h.service().config(), handlerOf(h.service()));
    // Port 0 lets the system pick a free port, which bind returns.
    const int port = http.bind("127.0.0.1", 0);
    ASSERT_GT(port, 0);
    std::thread runner([&] { http.run(); });
    // Waits until the server loop has started, so the first request finds it listening.
    while (!http.running())
        std::this_thread::yield();

    // Requests go over HTTP, so the status code and headers can be checked, not only the body.
    httplib::Client client("127.0.0.1", port);
    const std::string base = "/NoltSystem/index.php?access=yes";
    auto first = client.Get(base + kCheck + "&machine=m-1&nonce=" + kNonce);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    auto busy = client.Get(base + kCheck + "&machine=m-1&nonce=" + kNonce);
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->status, 429);
    EXPECT_EQ(busy->get_header_value("Retry-After"), "60");
    EXPECT_EQ(busy->body, "no\n[CHECK]\nresult=busy\n");
    // A check without a nonce past the limit still gets 200 and a bare no, the answer old programs
    // read.
    auto old = client.Get(base + kCheck);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->status, 200);
    EXPECT_EQ(old->body, "no");

    // stop ends run, so the thread can then be joined.
    http.stop();
    runner.join();
}

} // namespace
} // namespace nolt::test
