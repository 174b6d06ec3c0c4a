/*
 * Tests the per-day counts of key checks and the listing of expiring keys, both answered only on
 * the protocol-2 POST form. The Activity fixture hands the server a clock that reads the fixture's
 * clock member, so a test moves time by changing that number between checks. check sends an
 * unauthenticated checkKey from a given address and returns only the CHECK result. post sends a
 * command as a form body with the credentials appended. Subclasses vary the configured retention:
 * two days, and zero to turn counting off.
 */
#include "server_harness.h"

#include "wire/text.h"

#include <gtest/gtest.h>

namespace nolt::test {
namespace {

// Seconds per day; day numbers in the answers are clock divided by kDay.
constexpr std::int64_t kDay = 86400;
// With the start clock below, this is the day=20000 in the expected texts.
constexpr std::int64_t kD = 20000; // 2024-10-04

class Activity : public ::testing::Test
{
protected:
    // configWith runs during construction, but its lambda only reads clock when the server asks
    // for the time.
    explicit Activity(int activityDays = 400) : h(configWith(activityDays)) {}

    ServerConfig configWith(int activityDays)
    {
        ServerConfig config = Harness::testConfig();
        config.activityDays = activityDays;
        // Captures this, so each request sees the clock's current value; it relies on the fixture
        // outliving h, its own member.
        config.clock = [this] { return clock; };
        return config;
    }

    // The console's protocol-2 form: every parameter in the body, credentials last.
    std::string post(const std::string& query)
    {
        // Each query begins with '&', which substr(1) drops so the form starts with the first
        // parameter.
        std::string form =
            query.substr(1) + "&username=" + enc(h.user()) + "&password=" + md5Hex(h.password());
        RequestInfo info;
        info.peer = "127.0.0.1";
        info.host = "localhost:8750";
        // The target carries no command or credentials: everything travels in the form body.
        info.target = "/NoltSystem/index.php?access=yes";
        info.post = true;
        info.form = form;
        return h.service().handleTarget(info).body;
    }
    std::string check(const std::string& key, const std::string& ip, const std::string& program = "Alpha")
    {
        // winUsername is always w; only the result field of the parsed CHECK group is returned.
        return parseDocument(h.open("&checkKey=yes&account=author%40example.com&program=" + program +
                                        "&key=" + key + "&winUsername=w",
                                    ip))
            .value("CHECK", "result");
    }

    // Declared before h, so it is initialised before the Harness is built; fifteen seconds on is
    // day 20001.
    std::int64_t clock = kD * kDay + kDay - 10; // ten seconds before midnight, UTC
    Harness h;
};

TEST_F(Activity, CountsChecksPerDayResultAndKeyAcrossMidnight)
{
    h.seed(); // K-ANN passes once, from 10.0.0.1: a new machine
    ASSERT_EQ(check("K-ANN", "10.0.0.1"), "ok");
    ASSERT_EQ(check("K-NONE", "10.0.0.9"), "unknown");
    ASSERT_EQ(check("K-ANN", "10.0.0.9", "Nope"), "unknown"); // no program: nothing to count against
    // Crosses midnight: the checks from here count on day 20001.
    clock += 15;
    ASSERT_EQ(h.call("&addKey=yes&key=K-BOB&program=Alpha&client=Bob"), "yes");
    ASSERT_EQ(check("K-BOB", "10.0.0.2"), "ok");
    ASSERT_EQ(h.call("&saveKey=yes&newExpirationDate=0&newUseAmount=Unlimited&newBanned=Yes&programID=1"
                     "&clientID=1&key=K-ANN"),
              "yes");
    ASSERT_EQ(check("K-ANN", "10.0.0.3"), "keyBanned"); // refused, and still a machine recorded

    EXPECT_EQ(post("&getActivity=yes&programID=1&days=2"),
              "yes\n[ACTIVITY]\n"
              "day=20000\nresult=ok\ncount=2\n"
              "day=20000\nresult=unknownKey\ncount=1\n"
              "day=20001\nresult=keyBanned\ncount=1\n"
              "day=20001\nresult=ok\ncount=1\n"
              "[MACHINES]\nday=20000\nnewMachines=1\nday=20001\nnewMachines=2\n"
              "[BUSIEST]\nname=Ann\nkey=K-ANN\ncount=3\nname=Bob\nkey=K-BOB\ncount=1\n");
    // Narrowed to K-ANN, the unknown key and Bob drop out; day 20001's one new machine is
    // 10.0.0.3.
    EXPECT_EQ(post("&getActivity=yes&programID=1&key=K-ANN&days=2"),
              "yes\n[ACTIVITY]\n"
              "day=20000\nresult=ok\ncount=2\n"
              "day=20001\nresult=keyBanned\ncount=1\n"
              "[MACHINES]\nday=20000\nnewMachines=1\nday=20001\nnewMachines=1\n"
              "[BUSIEST]\nname=Ann\nkey=K-ANN\ncount=3\n");
    // days=1 covers only the current day, 20001.
    EXPECT_EQ(post("&getActivity=yes&programID=1&days=1"),
              "yes\n[ACTIVITY]\n"
              "day=20001\nresult=keyBanned\ncount=1\n"
              "day=20001\nresult=ok\ncount=1\n"
              "[MACHINES]\nday=20001\nnewMachines=2\n"
              "[BUSIEST]\nname=Ann\nkey=K-ANN\ncount=1\nname=Bob\nkey=K-BOB\ncount=1\n");

    // A program's figures go with it: a new program that takes its number starts empty.
    ASSERT_EQ(h.call("&deleteProgram=yes&program=Alpha"), "yes");
    ASSERT_EQ(h.call("&addProgram=yes&program=Beta"), "yes");
    // programID=1 now names Beta, and the answer is the three group headers with nothing under
    // them.
    EXPECT_EQ(post("&getActivity=yes&programID=1&days=400"), "yes\n[ACTIVITY]\n[MACHINES]\n[BUSIEST]\n");
}

TEST_F(Activity, RefusesWhatItCannotAnswer)
{
    h.seed();
    h.registerUser("other@example.com", "pw");
    // These are refused. days=0 and 401 fall just outside the activity span, of which 400 is used
    // elsewhere. The same goes for -1 and 367 on expiring keys, where 0 is accepted. Also refused
    // are a missing days, a program not in the account, an unknown key and a non-numeric id.
    for (const char* query : {
             "&getActivity=yes&programID=1&days=0",
             "&getActivity=yes&programID=1&days=401",
             "&getActivity=yes&programID=1",
             "&getActivity=yes&programID=2&days=30",
             "&getActivity=yes&programID=1&key=K-NONE&days=30",
             "&getActivity=yes&programID=x&days=30",
             "&getExpiringKeys=yes&programID=1&days=-1",
             "&getExpiringKeys=yes&programID=1&days=367",
             "&getExpiringKeys=yes&programID=2&days=30",
         })
        EXPECT_EQ(post(query), "no") << query;
    // Protocol 2 only: the GET form does not know these commands.
    EXPECT_EQ(h.call("&getActivity=yes&programID=1&days=30"), "no");
    EXPECT_EQ(h.call("&getExpiringKeys=yes&programID=1&days=30"), "no");
    // Another account's program is not there.
    h.login("other@example.com", "pw");
    // Program 1 belongs to the seeded account, so another account is refused even with its own
    // valid login.
    EXPECT_EQ(post("&getActivity=yes&programID=1&days=30"), "no");
    EXPECT_EQ(post("&getExpiringKeys=yes&programID=1&days=30"), "no");
}

class ActivityKeptTwoDays : public Activity
{
protected:
    // Keeps two days of counts.
    ActivityKeptTwoDays() : Activity(2) {}
};

TEST_F(ActivityKeptTwoDays, TheFirstCheckOfADayPrunesWhatIsOlder)
{
    h.seed(); // day D
    // The seed's check counted on day 20000; this check falls on day 20001.
    clock += kDay;
    ASSERT_EQ(check("K-ANN", "10.0.0.1"), "ok"); // D + 1
    EXPECT_EQ(post("&getActivity=yes&programID=1&days=3"),
              "yes\n[ACTIVITY]\nday=20000\nresult=ok\ncount=1\nday=20001\nresult=ok\ncount=1\n"
              "[MACHINES]\nday=20000\nnewMachines=1\n[BUSIEST]\nname=Ann\nkey=K-ANN\ncount=2\n");
    clock += kDay;
    ASSERT_EQ(check("K-ANN", "10.0.0.1"), "ok"); // D + 2: day D goes
    // Now early on day 20003, with no check made there. Day 20001 is still listed, so the listing
    // itself has pruned nothing.
    clock += 3 * 3600;
    EXPECT_EQ(post("&getActivity=yes&programID=1&days=3"),
              "yes\n[ACTIVITY]\nday=20001\nresult=ok\ncount=1\nday=20002\nresult=ok\ncount=1\n"
              "[MACHINES]\n[BUSIEST]\nname=Ann\nkey=K-ANN\ncount=2\n");
}

class ActivityOff : public Activity
{
protected:
    // Zero days turns counting off.
    ActivityOff() : Activity(0) {}
};

TEST_F(ActivityOff, NothingIsCountedAndTheCheckAnswersAsAlways)
{
    h.seed();
    // Checks still answer as usual with counting off.
    ASSERT_EQ(check("K-ANN", "10.0.0.2"), "ok");
    ASSERT_EQ(check("K-NONE", "10.0.0.2"), "unknown");
    EXPECT_EQ(post("&getActivity=yes&programID=1&days=400"), "yes\n[ACTIVITY]\n[MACHINES]\n[BUSIEST]\n");
}

TEST_F(Activity, ADatabaseMadeBeforeTheCountsGainsThemOnEitherEngine)
{
    h.seed();
    {
        Database& db = h.service().database();
        // Holds the database's own mutex while altering the schema under the live service.
        std::lock_guard lock(db.mutex());
        // Version 3 had neither the activity nor what came after it.
        db.exec("DROP TABLE activity");
        db.exec("DROP TABLE mail_queue");
        db.exec("ALTER TABLE programs DROP COLUMN lease_days");
        // Marks the file as version 3, so the next opening must rebuild the dropped tables and
        // column.
        db.exec("UPDATE schema_version SET version = 3");
    }
    ServerConfig config = configWith(400);
    // A second Harness on the same file performs the upgrade as it opens.
    config.databasePath = h.database();
    Harness upgraded(config);
    upgraded.login("author@example.com", "secret");
    ASSERT_EQ(upgraded.service().database().schemaVersion(), Database::kSchemaVersion);
    ASSERT_EQ(
        parseDocument(
            upgraded.open("&checkKey=yes&account=author%40example.com&program=Alpha&key=K-ANN", "10.0.0.1"))
            .value("CHECK", "result"),
        "ok");
    // post still goes through h on the same file. Only the check made after the upgrade is
    // counted, since the seed's count went with the dropped table.
    EXPECT_EQ(post("&getActivity=yes&programID=1&days=1"),
              "yes\n[ACTIVITY]\nday=20000\nresult=ok\ncount=1\n[MACHINES]\nday=20000\nnewMachines=1\n"
              "[BUSIEST]\nname=Ann\nkey=K-ANN\ncount=1\n");
}

TEST_F(Activity, ExpiringKeysSoonestFirstWithTheRecentlyExpired)
{
    h.seed();
    // Sets a key's expiry as a Unix time, with unlimited uses and not banned.
    auto expires = [&](const std::string& key, int clientId, std::int64_t when) {
        ASSERT_EQ(h.call("&saveKey=yes&newExpirationDate=" + std::to_string(when) +
                         "&newUseAmount=Unlimited&newBanned=No&programID=1&clientID=" +
                         std::to_string(clientId) + "&key=" + key),
                  "yes");
    };
    // K-NEVER never gets an expiry, and it appears in none of the answers below.
    for (const char* key : {"K-BOB", "K-OLD", "K-LATE", "K-NEVER"})
        ASSERT_EQ(h.call(std::string("&addKey=yes&program=Alpha&client=Bob&key=") + key), "yes");
    expires("K-ANN", 1, clock + 3 * kDay);
    expires("K-BOB", 2, clock - 2 * kDay);
    expires("K-OLD", 2, clock - 10 * kDay);
    expires("K-LATE", 2, clock + 40 * kDay);
    const std::string ann =
        "clientID=1\nname=Ann\nkey=K-ANN\nexpirationDate=" + std::to_string(clock + 3 * kDay) + "\n";
    const std::string bob =
        "clientID=2\nname=Bob\nkey=K-BOB\nexpirationDate=" + std::to_string(clock - 2 * kDay) + "\n";
    const std::string old =
        "clientID=2\nname=Bob\nkey=K-OLD\nexpirationDate=" + std::to_string(clock - 10 * kDay) + "\n";
    // days=7 lists K-BOB, two days past, and K-ANN, three ahead, earliest first. K-OLD, ten days
    // past, and K-LATE, forty ahead, fall outside.
    EXPECT_EQ(post("&getExpiringKeys=yes&programID=1&days=7"), "yes\n[EXPIRING]\n" + bob + ann);
    // days=30 takes in K-OLD, ten days past, but still not K-LATE, forty ahead.
    EXPECT_EQ(post("&getExpiringKeys=yes&programID=1&days=30"), "yes\n[EXPIRING]\n" + old + bob + ann);
    // days=0 lists nothing, not even K-BOB, which expired two days ago.
    EXPECT_EQ(post("&getExpiringKeys=yes&programID=1&days=0"), "yes\n[EXPIRING]\n");
}

} // namespace
} // namespace nolt::test
