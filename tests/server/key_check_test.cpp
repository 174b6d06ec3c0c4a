#include "server_harness.h"

#include <gtest/gtest.h>

#include <ctime>
#include <thread>

namespace nolt::test {
namespace {

class KeyCheck : public ::testing::Test
{
protected:
    void SetUp() override { h.seed(); }

    // Sends an unauthenticated key check from ip for the seeded key by default; win is the Windows
    // user name sent with it.
    std::string check(const std::string& ip, const std::string& win = "w", const std::string& key = "K-ANN")
    {
        return h.open("&checkKey=yes&account=author%40example.com&program=Alpha&key=" + enc(key) +
                          "&winUsername=" + enc(win),
                      ip);
    }
    std::string result(const std::string& answer) { return parseDocument(answer).value("CHECK", "result"); }

    Harness h{Harness::testConfig()};
};

TEST_F(KeyCheck, FiveAddressesMakeTheKeyOverusedAndABannedAddressIsRefused)
{
    for (const char* ip : {"10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5"})
        ASSERT_EQ(check(ip), "yes\n[CHECK]\nresult=ok\nexpirationDate=0\n") << ip;
    // Five addresses reach leastAmount=5 and list Ann's key; at 6 the group comes back empty.
    EXPECT_EQ(h.call("&searchKeyOveruse=yes&program=Alpha&leastAmount=5"),
              "yes\n[OVERUSE]\nname=Ann\nkey=K-ANN\nips=5\n");
    EXPECT_EQ(h.call("&searchKeyOveruse=yes&program=Alpha&leastAmount=6"), "yes\n[OVERUSE]\n");

    Plain list = parseDocument(h.call("&getIPList=yes&key=K-ANN&client=Ann&program=Alpha"));
    // Each machine record is listed as ten pairs, so five records give 50.
    ASSERT_EQ(list.group("IPS")->size(), 50u);
    EXPECT_EQ((*list.group("IPS"))[25].second, "10.0.0.3") << "third record's address";
    ASSERT_EQ(
        h.call("&saveBan=yes&newBannedIP=Yes&newBannedWinUsername=No&newOverrideAll=No&ipID=3&clientID=1"
               "&programID=1"),
        "yes");
    EXPECT_EQ(check("10.0.0.3"), "no\n[CHECK]\nresult=ipBanned\n");
    EXPECT_EQ(check("10.0.0.3", "someone-else"), "no\n[CHECK]\nresult=ipBanned\n");
    EXPECT_EQ(result(check("10.0.0.4")), "ok");

    // Refused checks are recorded and counted as uses of the record, not of the key.
    Plain data = parseDocument(h.call("&getClientData=yes&client=Ann&program=Alpha"));
    EXPECT_EQ(data.value("KEYS", "countAmount"), "6");
    EXPECT_EQ(data.value("KEYS", "firstIP"), "10.0.0.1");
}

TEST_F(KeyCheck, RulesByCase)
{
    // future is a day ahead of now, while the expired case's 1000 is a time long past.
    const std::string future = std::to_string(std::time(nullptr) + 86400);
    struct Case
    {
        const char* name;
        std::string setup; // one request before the check, or empty
        std::string ip;
        std::string win;
        const char* expected;
    } cases[] = {
        {"plain", "", "10.1.0.1", "w", "ok"},
        {"unknown key", "", "10.1.0.1", "w", "unknown"},
        {"key ban",
         "&saveKey=yes&newExpirationDate=0&newUseAmount=Unlimited&newBanned=Yes&programID=1&clientID=1&key=K-"
         "ANN",
         "10.1.0.1", "w", "keyBanned"},
        {"program ban", "&saveProgramSettings=yes&ban=Yes&programID=1", "10.1.0.1", "w", "programBanned"},
        {"user ban",
         "&saveClient=yes&program=Alpha&clientID=1&newName=Ann&newEmail=&newHomePhone=&newCellPhone=&"
         "newAddress="
         "&newCity=&newState=&newZip=&newCountry=&newBanned=Yes",
         "10.1.0.1", "w", "userBanned"},
        {"expired",
         "&saveKey=yes&newExpirationDate=1000&newUseAmount=Unlimited&newBanned=No&programID=1&clientID=1&key="
         "K-ANN",
         "10.1.0.1", "w", "expired"},
        {"not yet expired",
         "&saveKey=yes&newExpirationDate=" + future +
             "&newUseAmount=Unlimited&newBanned=No&programID=1&clientID=1&key=K-ANN",
         "10.1.0.1", "w", "ok"},
        {"use amount taken by the first machine",
         "&saveKey=yes&newExpirationDate=0&newUseAmount=1&newBanned=No&programID=1&clientID=1&key=K-ANN",
         "10.1.0.1", "w", "useAmount"},
        {"first machine keeps its place",
         "&saveKey=yes&newExpirationDate=0&newUseAmount=1&newBanned=No&programID=1&clientID=1&key=K-ANN",
         "10.0.0.1", "w", "ok"},
        {"windows user ban",
         "&saveBan=yes&newBannedIP=No&newBannedWinUsername=Yes&newOverrideAll=No&ipID=1&clientID=1&programID="
         "1",
         "10.1.0.1", "w", "winUserBanned"},
        {"hand-added ban on an address",
         "&addBan=yes&key=K-ANN&newIP=10.1.0.1&newWinUsername=&clientID=1&programID=1", "10.1.0.1", "w",
         "ipBanned"},
        {"override lifts the address ban",
         "&saveBan=yes&newBannedIP=Yes&newBannedWinUsername=Yes&newOverrideAll=Yes&ipID=1&clientID=1&"
         "programID=1",
         "10.0.0.1", "w", "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh, freshly seeded harness, so no setup carries into the next case.
        Harness fresh{Harness::testConfig()};
        fresh.seed();
        if (!c.setup.empty()) {
            ASSERT_EQ(fresh.call(c.setup), "yes");
        }
        // The unknown-key case is picked out by its name and sends a key the seed never made.
        std::string key = std::string(c.name) == "unknown key" ? "K-NONE" : "K-ANN";
        std::string answer =
            fresh.open("&checkKey=yes&account=author%40example.com&program=Alpha&key=" + key +
                           "&winUsername=" + enc(c.win),
                       c.ip);
        EXPECT_EQ(parseDocument(answer).value("CHECK", "result"), c.expected);
        // An ok check begins with yes and any refusal with no and a newline.
        EXPECT_EQ(answer.substr(0, 3), std::string(c.expected) == "ok" ? "yes" : "no\n");
    }
}

TEST(KeyCheckAddress, ForwardedForCountsOnlyWhenTheOperatorTrustsIt)
{
    for (bool trusted : {false, true}) {
        ServerConfig config = Harness::testConfig();
        config.trustForwardedFor = trusted;
        Harness h(config);
        h.seed();
        RequestInfo info;
        info.peer = "127.0.0.1";
        info.forwardedFor = "1.1.1.1, 203.0.113.9";
        info.target =
            "/NoltSystem/index.php?access=yes&checkKey=yes&account=author%40example.com&program=Alpha"
            "&key=K-ANN&winUsername=x";
        ASSERT_EQ(h.service().handleTarget(info).body.substr(0, 3), "yes");
        Plain list = parseDocument(h.call("&getIPList=yes&key=K-ANN&client=Ann&program=Alpha"));
        // overrideAll is the last pair of each record, and offset 15 is the second record's
        // address, the one this check made.
        EXPECT_EQ(list.group("IPS")->back().first, "overrideAll");
        EXPECT_EQ((*list.group("IPS"))[15].second, trusted ? "203.0.113.9" : "127.0.0.1");
    }
}

TEST_F(KeyCheck, ChecksAtTheSameTimeShareCommitsWithoutLosingOne)
{
    std::vector<std::thread> callers;
    for (int t = 0; t < 8; ++t)
        callers.emplace_back([this, t] {
            for (int i = 0; i < 25; ++i)
                EXPECT_EQ(result(check("10.2.0." + std::to_string(t), "w" + std::to_string(i % 5))), "ok");
        });
    for (std::thread& caller : callers)
        caller.join();
    Plain data = parseDocument(h.call("&getClientData=yes&client=Ann&program=Alpha"));
    // The seeded 1 plus 200 checks, none lost between concurrent commits.
    EXPECT_EQ(data.value("KEYS", "countAmount"), "201");
    Plain list = parseDocument(h.call("&getIPList=yes&key=K-ANN&client=Ann&program=Alpha"));
    // The seeded record and the 40 new ones, ten pairs each.
    EXPECT_EQ(list.group("IPS")->size(), (1u + 8 * 5) * 10);
}

TEST_F(KeyCheck, AFailingWriteTakesBackOnlyItsOwnChanges)
{
    const std::string before = h.snapshot();
    Database& db = h.service().database();
    // run takes the lambda as one write; the thrown DatabaseError becomes a no, and the UPDATE
    // made before it is taken back, so the snapshot is unchanged.
    Reply failed = h.service().writes().run([&]() -> Reply {
        db.statement("UPDATE keys SET count_amount = 99").execute();
        throw DatabaseError("disk on fire");
    });
    EXPECT_EQ(failed.body, "no");
    EXPECT_EQ(h.snapshot(), before);
    // The write path still works after the failure.
    EXPECT_EQ(result(check("10.3.0.1")), "ok");
}

} // namespace
} // namespace nolt::test
