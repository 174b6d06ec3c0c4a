/*
 * Exercises the server's storage end to end: upgrading databases written by earlier servers,
 * refusing a newer schema, SQLite query plans, user columns that follow the field table, password
 * changes seen across servers, copying records with the command line, recovering lost PostgreSQL
 * sessions, rejecting unknown engines, and concurrent writes from two server processes. Most tests
 * drive an in-process Harness through call, open and post and then read the Database directly.
 * Every direct read holds the Database's mutex while its statement is prepared and stepped.
 * Server-level behaviour goes through runServer or ServerProcess with command-line flags.
 */
#include "process.h"
#include "server_harness.h"

#include "storage/client_fields.h"
#include "storage/database.h"
#include "wire/text.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>

#include <atomic>
#include <set>
#include <thread>

namespace nolt::test {
namespace {

// Path and fixed first parameter that the raw HTTP clients in the concurrency test put before each
// command, since they talk to server processes without the Harness.
const std::string kBase = "/NoltSystem/index.php?access=yes";

// Returns the first column of the first row, or -1 when the query yields no row, so a missing row
// is told apart from a count of zero.
std::int64_t count(Database& db, const char* sql)
{
    std::lock_guard lock(db.mutex());
    auto st = db.statement(sql);
    return st.step() ? st.integer(0) : -1;
}

// The schema as the servers before the version table made it, the last one and an older one that
// had not yet added the machines' order and the pending reset.
const char* kUnversioned = R"SQL(
CREATE TABLE IF NOT EXISTS accounts (id INTEGER PRIMARY KEY, username TEXT NOT NULL UNIQUE,
  pass_hash TEXT NOT NULL, created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS templates (account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  id INTEGER NOT NULL, name TEXT NOT NULL, body TEXT NOT NULL DEFAULT '', PRIMARY KEY (account_id, id),
  UNIQUE (account_id, name)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS programs (account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  id INTEGER NOT NULL, name TEXT NOT NULL, ban TEXT NOT NULL DEFAULT 'No', PRIMARY KEY (account_id, id),
  UNIQUE (account_id, name)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS clients (account_id INTEGER NOT NULL, id INTEGER NOT NULL,
  program_id INTEGER NOT NULL, name TEXT NOT NULL, email TEXT NOT NULL DEFAULT '',
  homephone TEXT NOT NULL DEFAULT '', cellphone TEXT NOT NULL DEFAULT '', address TEXT NOT NULL DEFAULT '',
  city TEXT NOT NULL DEFAULT '', state TEXT NOT NULL DEFAULT '', zip TEXT NOT NULL DEFAULT '',
  country TEXT NOT NULL DEFAULT '', notes TEXT NOT NULL DEFAULT '', banned TEXT NOT NULL DEFAULT 'No',
  PRIMARY KEY (account_id, id), UNIQUE (account_id, program_id, name), UNIQUE (account_id, id, program_id),
  FOREIGN KEY (account_id, program_id) REFERENCES programs(account_id, id) ON DELETE CASCADE) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS keys (account_id INTEGER NOT NULL, id INTEGER NOT NULL,
  client_id INTEGER NOT NULL, program_id INTEGER NOT NULL, reg_key TEXT NOT NULL,
  used TEXT NOT NULL DEFAULT 'No', use_amount TEXT NOT NULL DEFAULT 'Unlimited',
  count_amount INTEGER NOT NULL DEFAULT 0, banned TEXT NOT NULL DEFAULT 'No', first_ip TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '', expiration INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (account_id, id),
  UNIQUE (account_id, program_id, reg_key), UNIQUE (account_id, id, client_id, program_id),
  FOREIGN KEY (account_id, client_id, program_id) REFERENCES clients(account_id, id, program_id)
  ON DELETE CASCADE) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS keys_by_client ON keys(account_id, client_id);
CREATE TABLE IF NOT EXISTS ips (account_id INTEGER NOT NULL, id INTEGER NOT NULL, key_id INTEGER NOT NULL,
  program_id INTEGER NOT NULL, client_id INTEGER NOT NULL, ip_address TEXT NOT NULL DEFAULT '',
  win_username TEXT NOT NULL DEFAULT '', banned_ip TEXT NOT NULL DEFAULT 'No',
  banned_win TEXT NOT NULL DEFAULT 'No', override_all TEXT NOT NULL DEFAULT 'No',
  uses INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (account_id, id),
  UNIQUE (account_id, key_id, ip_address, win_username),
  FOREIGN KEY (account_id, key_id, client_id, program_id) REFERENCES keys(account_id, id, client_id, program_id)
  ON DELETE CASCADE) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS ips_by_program_ip ON ips(account_id, program_id, ip_address);
CREATE INDEX IF NOT EXISTS ips_by_program_win ON ips(account_id, program_id, win_username);
)SQL";

// Runs a script with plain sqlite3_exec, bypassing Database, so no version table or upgrade step
// is applied. A failing ASSERT here ends only this helper, and SQLite's message is added when it
// gives one.
void sqliteExec(sqlite3* db, const std::string& sql)
{
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
}

// Builds databases by hand in both pre-version layouts, then opens each with a fresh Harness and
// checks that the schema is raised and old records work with current commands.
TEST(Storage, UpgradesTheDatabaseOfAnEarlierServerInPlace)
{
    Harness h(Harness::testConfig());
    // Registering first yields a password hash made by the server's own hashing, so the
    // hand-written account below accepts "secret".
    h.registerUser("author@example.com", "secret");
    std::string hash;
    {
        Database& db = h.service().database();
        std::lock_guard lock(db.mutex());
        auto st = db.statement("SELECT pass_hash FROM accounts");
        ASSERT_TRUE(st.step());
        hash = st.text(0);
    }
    // true adds ips.seen and accounts.pending_hash as the last unversioned server had them; false
    // leaves both out, so the upgrade must add them itself.
    for (bool lastBuild : {true, false}) {
        SCOPED_TRACE(lastBuild ? "last build" : "older build");
        std::string file = (h.dir() / (lastBuild ? "last.db" : "older.db")).string();
        {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
            sqliteExec(db, kUnversioned);
            if (lastBuild)
                sqliteExec(db, "ALTER TABLE ips ADD COLUMN seen INTEGER NOT NULL DEFAULT 0;"
                               "ALTER TABLE accounts ADD COLUMN pending_hash TEXT NOT NULL DEFAULT ''");
            // Account id 1 comes from the INTEGER PRIMARY KEY; key K-ANN gets use_amount '1', a
            // single machine, which the two checks below depend on.
            sqliteExec(db,
                       "INSERT INTO accounts (username, pass_hash, created) VALUES ('author@example.com', '" +
                           hash +
                           "', 1);"
                           "INSERT INTO programs VALUES (1, 1, 'Alpha', 'No');"
                           "INSERT INTO clients (account_id, id, program_id, name) VALUES (1, 1, 1, 'Ann');"
                           "INSERT INTO keys (account_id, id, client_id, program_id, reg_key, use_amount) "
                           "VALUES (1, 7, 1, 1, 'K-ANN', '1')");
            // Closed before the Harness opens the same file.
            sqlite3_close(db);
        }
        ServerConfig config = Harness::testConfig();
        config.databasePath = file;
        Harness old(config);
        old.login("author@example.com", "secret");
        EXPECT_EQ(old.service().database().schemaVersion(), Database::kSchemaVersion);
        EXPECT_NE(old.call("&checkLogin=yes").find("\nprogram=Alpha\n"), std::string::npos);
        // The machines' order and the pending reset work on the old records.
        auto check = [&](const std::string& win) {
            return old.open(
                "&checkKey=yes&account=author%40example.com&program=Alpha&key=K-ANN&winUsername=" + win,
                "10.0.0.1");
        };
        // The first machine takes the key's one use and the second is refused with useAmount, so
        // machine order works on rows that had no seen value before the upgrade.
        EXPECT_EQ(parseDocument(check("first")).value("CHECK", "result"), "ok");
        EXPECT_EQ(parseDocument(check("second")).value("CHECK", "result"), "useAmount");
        EXPECT_EQ(old.call("&addKey=yes&key=K-NEW&program=Alpha&client=Ann"), "yes");
        // The upgraded database keeps answers by request identifier.
        for (int twice = 0; twice < 2; ++twice)
            EXPECT_EQ(old.call("&addProgram=yes&program=Beta&requestID=upgradedAAAAAAAAAAAAAA"), "yes");
        // Answers "yes" only if the pending-reset column is usable on the upgraded accounts table.
        EXPECT_EQ(old.open("&forgotPassword=yes&email=author%40example.com"), "yes");
        EXPECT_EQ(old.call("&getClients=yes&program=Alpha").substr(0, 3), "yes");
        {
            // Made before addresses were confirmed: the account mails as before.
            Database& db = old.service().database();
            std::lock_guard lock(db.mutex());
            // Upgraded accounts read confirmed = 1.
            auto st = db.statement("SELECT confirmed FROM accounts");
            ASSERT_TRUE(st.step());
            EXPECT_EQ(st.integer(0), 1);
        }
        // A POSTed login's reply carrying a device token shows that the device records work on the
        // upgraded database too.
        EXPECT_NE(old.post("&checkLogin=yes&username=author%40example.com&password=" + md5Hex("secret"))
                      .find("\n[DEVICE]\ndeviceToken="),
                  std::string::npos);
    }
}

TEST(Storage, RefusesASchemaNewerThanItKnows)
{
    Harness h(Harness::testConfig());
    {
        Database& db = h.service().database();
        std::lock_guard lock(db.mutex());
        // Sets the stored version above Database::kSchemaVersion.
        db.exec("UPDATE schema_version SET version = 99");
    }
    try {
        // Opening a second Database on the same path must throw DatabaseError; if it returns,
        // ADD_FAILURE marks the test failed.
        Database again(h.database());
        ADD_FAILURE() << "opened a database of a newer server";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "the database has schema version 99, newer than this server knows (" +
                      std::to_string(Database::kSchemaVersion) + ")");
    }
}

// Without figures SQLite's planner takes an account for ten records and walks the account's whole range by
// the primary key instead of the index on the key, user or address; the overuse search then read every
// machine of the account once per key. The look-ups of the key check, the IP list, the user record and the
// overuse search on a new database and on one an earlier server made.
TEST(Storage, LookUpsByKeyUserOrAddressAreNeverPlannedAsAWalkOverTheAccount)
{
    // The plan check reads SQLite's EXPLAIN QUERY PLAN text, so it only applies to the SQLite
    // engine.
    if (testingPostgres())
        GTEST_SKIP() << "PostgreSQL gathers its own statistics";
    // The fifth statement gives a machine's position among its key's machines: with m.seen = 5 and
    // m.id = 9 it counts rows with seen below 5, or seen 5 and id up to 9, so the machine counts
    // itself and positions start at 1.
    const char* lookUps[] = {
        "SELECT id, uses, ip_address FROM ips WHERE account_id = ?1 AND key_id = ?2 ORDER BY id",
        "SELECT COUNT(*) FROM ips WHERE account_id = ?1 AND key_id = ?2",
        "SELECT 1 FROM ips WHERE account_id = ?1 AND program_id = ?2 AND ip_address = ?3 AND banned_ip = 'Yes' "
        "LIMIT 1",
        "SELECT 1 FROM ips WHERE account_id = ?1 AND program_id = ?2 AND win_username = ?3 AND banned_win = 'Yes' "
        "LIMIT 1",
        "SELECT COUNT(*) FROM ips o, ips m WHERE m.account_id = ?1 AND m.id = ?3 AND o.account_id = ?1 AND "
        "o.key_id = ?2 AND (o.seen < m.seen OR (o.seen = m.seen AND o.id <= m.id))",
        "SELECT reg_key, notes FROM keys WHERE account_id = ?1 AND client_id = ?2 ORDER BY id",
        "SELECT c.name, k.reg_key, COUNT(i.id) AS n FROM keys k JOIN clients c ON c.account_id = k.account_id AND "
        "c.id = k.client_id LEFT JOIN ips i ON i.account_id = k.account_id AND i.key_id = k.id WHERE k.account_id "
        "= ?1 AND k.program_id = ?2 GROUP BY k.id, c.name, k.reg_key HAVING COUNT(i.id) >= ?3",
    };
    // Column 3 of each plan row is its detail text; a detail ending in "USING PRIMARY KEY
    // (account_id=?)" narrows by account only. Each hit is returned with its statement so a
    // failure names the look-up.
    auto walks = [&](Database& db) {
        std::vector<std::string> found;
        std::lock_guard lock(db.mutex());
        for (const char* lookUp : lookUps) {
            auto plan = db.statement(("EXPLAIN QUERY PLAN " + std::string(lookUp)).c_str());
            while (plan.step())
                if (plan.text(3).ends_with("USING PRIMARY KEY (account_id=?)"))
                    found.push_back(plan.text(3) + " in " + lookUp);
        }
        return found;
    };
    Harness fresh(Harness::testConfig());
    EXPECT_EQ(walks(fresh.service().database()), std::vector<std::string>{});

    // A hand-made unversioned file, upgraded by opening it with Database, must plan every look-up
    // the same way as a new database.
    const std::string path = (fresh.dir() / "older.db").string();
    sqlite3* old = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &old), SQLITE_OK);
    sqliteExec(old, kUnversioned);
    sqlite3_close(old);
    Database upgraded(path);
    EXPECT_EQ(walks(upgraded), std::vector<std::string>{});
}

// The clients table's columns follow the server's table of user fields: one it has and the database lacks
// is added when the database is opened; one the database has and it lacks (a later server's) is left alone,
// and every command works beside it.
TEST(Storage, UserColumnsFollowTheServersTableOfFields)
{
    Harness h(Harness::testConfig());
    h.seed();
    {
        Database& db = h.service().database();
        std::lock_guard lock(db.mutex());
        // Dropping country leaves the database without a field the server has; the added column
        // "later" is one the server does not know, with default 'kept'.
        db.exec("ALTER TABLE clients DROP COLUMN country");
        db.exec("ALTER TABLE clients ADD COLUMN later TEXT NOT NULL DEFAULT 'kept'");
    }
    // Opening again with the same database is where country must be added back.
    Harness again(h.sameDatabase());
    again.login(h.user(), h.password());
    std::string save = "&saveClient=yes&program=Alpha&clientID=1";
    // Every field of kClientFields is sent: banned as No, name kept as Ann so later look-ups by
    // name still find her, and everything else as "x".
    for (const ClientField& field : kClientFields)
        save += std::string("&") + field.saveParam + "=" +
                (field.wire == std::string_view("banned") ? "No"
                 : field.wire == std::string_view("name") ? "Ann"
                                                          : "x");
    ASSERT_EQ(again.call(save), "yes");
    EXPECT_EQ(again.call("&addClient=yes&program=Alpha&newName=Cy"), "yes");
    // Country reads back "x", so the re-added column stores values.
    EXPECT_EQ(parseDocument(again.call("&getClientData=yes&client=Ann&program=Alpha"))
                  .value("CLIENTINFO", "country"),
              "x");
    const std::string before = again.snapshot();
    // The unknown column does not appear in the exported snapshot.
    EXPECT_EQ(before.find("later"), std::string::npos);
    // Deleting all data and restoring program 1 clears the ground for restoring the users from the
    // snapshot.
    ASSERT_EQ(again.call("&backup=upload&deleteAllData=deleteyes"), "yes");
    ASSERT_EQ(again.call("&backup=upload&restoreProgram=yes&programID=1&program=Alpha&ban=No"), "yes");
    const Plain plain = parseDocument(before);
    // Each client in the CLIENTS group is a run of key/value lines that begins at a clientID line.
    const auto& lines = *plain.group("CLIENTS");
    for (std::size_t at = 0; at < lines.size(); ++at) {
        if (lines[at].first != "clientID")
            continue;
        std::string restore = "&backup=upload&restoreClient=yes";
        // Takes the clientID line and every following line up to the next clientID, encoding each
        // value, as one restoreClient request.
        for (std::size_t f = at; f < lines.size() && (f == at || lines[f].first != "clientID"); ++f)
            restore += "&" + lines[f].first + "=" + enc(lines[f].second);
        EXPECT_EQ(again.call(restore), "yes") << restore;
    }
    // Cuts out the text from [CLIENTS] up to [KEYS], so only the users are compared.
    const auto users = [](const std::string& plain) {
        const std::size_t from = plain.find("[CLIENTS]");
        return plain.substr(from, plain.find("[KEYS]") - from);
    };
    EXPECT_EQ(users(again.snapshot()), users(before));
    Database& db = again.service().database();
    std::lock_guard lock(db.mutex());
    auto st = db.statement("SELECT COUNT(*) FROM clients WHERE later = 'kept'");
    ASSERT_TRUE(st.step());
    // Three client rows hold the unknown column's default, restored rows included.
    EXPECT_EQ(st.integer(0), 3);
}

// Two servers on one database: what one changes about a password, the other knows at the next request,
// whatever either has cached.
TEST(Storage, PasswordChangesAndDeletionsReachEveryServerAtOnce)
{
    // b shares a's database but has its own service and caches.
    Harness a(Harness::testConfig());
    a.seed();
    Harness b(a.sameDatabase());
    b.login(a.user(), a.password());
    // This successful check leaves the login in b's cache.
    ASSERT_EQ(b.call("&checkLogin=yes").substr(0, 3), "yes"); // now in b's cache
    const std::string hashes = std::to_string(b.service().accounts().hashesRun());

    // Changed through a, yet b must refuse the old password at its next request.
    ASSERT_EQ(a.call("&changePassword=yes&newPassword=" + md5Hex("changed")), "yes");
    EXPECT_EQ(b.call("&checkLogin=yes"), "no");
    b.login(a.user(), "changed");
    EXPECT_EQ(b.call("&checkLogin=yes").substr(0, 3), "yes");
    EXPECT_EQ(b.call("&checkLogin=yes").substr(0, 3), "yes");
    // Three checks on b since the count was taken ran only two hashes, so at least one was
    // answered from the cache after the change.
    EXPECT_EQ(std::to_string(b.service().accounts().hashesRun() - 2), hashes) << "the cache was not used";

    a.login(a.user(), "changed");
    // Deleting the account through a must end b's accepted login at once.
    ASSERT_EQ(a.call("&deleteAccount=yes"), "yes");
    EXPECT_EQ(b.call("&checkLogin=yes"), "no");
}

TEST(Storage, CopiesEveryRecordIntoAnotherDatabase)
{
    Harness scratch(Harness::testConfig());
    ServerConfig config = Harness::testConfig();
    // Named file in the scratch directory, so the copy command can be given its path.
    config.databasePath = (scratch.dir() / "source.db").string();
    std::string source, copied;
    {
        Harness h(config);
        h.seed();
        // A ban and a key note make sure the copied records include IP rows and key notes.
        ASSERT_EQ(h.call("&addBan=yes&key=K-ANN&newIP=10.9.9.9&newWinUsername=&programID=1&clientID=1"),
                  "yes");
        ASSERT_EQ(h.call("&saveKeyNotes=yes&key=K-ANN&newNotes=kept&programID=1&clientID=1"), "yes");
        h.registerUser("second@example.com", "other");
        // A mail the relay has not taken yet goes with the records.
        h.login("author@example.com", "secret");
        // The mail below stays queued in the source database, so the copy must carry it.
        h.mailer().relay = true;
        ASSERT_EQ(h.call("&sendMail=yes&mailFrom=author%40example.com&mailTo=ann%40example.com"
                         "&mailSubject=Queued&mailMessage=Hello&clientID=1&programID=1"),
                  "yes");
        source = h.snapshot();
    }
    const std::string target = newTestDatabase(scratch.dir(), "target");
    // The copy runs as a separate server process given source and target.
    Finished copy = runServer({"--copy-database", config.databasePath, target});
    ASSERT_EQ(copy.status, 0) << copy.err;
    EXPECT_EQ(copy.out,
              "nolt-server: copied 2 accounts from " + config.databasePath + " to " + target + "\n");
    {
        config.databasePath = target;
        Harness h(config);
        h.login("author@example.com", "secret");
        EXPECT_EQ(h.snapshot(), source);
        h.mailer().relay = true;
        // One pass of the copied database's sender delivers the queued mail, and exactly one is
        // sent.
        EXPECT_EQ(h.service().mailSender().pass(), 1);
        ASSERT_EQ(h.mailer().sent.size(), 1u);
        // Identifiers go on from the copied ones, and new accounts find their numbers free.
        EXPECT_EQ(h.call("&addClient=yes&program=Alpha&newName=Cy"), "yes");
        // clientID 3 shows identifiers go on after the copied ones rather than starting again.
        EXPECT_NE(h.call("&getClientData=yes&program=Alpha&client=Cy").find("\nclientID=3\n"),
                  std::string::npos);
        h.registerUser("third@example.com", "new");
        h.login("third@example.com", "new");
        // A new account can use the name Alpha, since program names are unique only within an
        // account.
        EXPECT_EQ(h.call("&addProgram=yes&program=Alpha"), "yes");
        h.login("second@example.com", "other");
        EXPECT_EQ(h.call("&checkLogin=yes").substr(0, 3), "yes");
    }
    // A second copy onto a target that already holds accounts fails with status 1 and leaves it
    // untouched.
    Finished again = runServer({"--copy-database", (scratch.dir() / "source.db").string(), target});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err,
              "nolt-server: cannot copy the records: the target database already holds accounts\n");
    dropTestDatabase(target);
}

// After a restart of the database server the next request opens a new session, rather than failing
// (and every later one with it).
TEST(Storage, ServesOnOnceTheDatabaseEndedItsSession)
{
    if (!testingPostgres())
        GTEST_SKIP() << "a file has no session to lose";
    Harness h(Harness::testConfig());
    h.seed();
    for (const char* query : {"&checkLogin=yes", "&addProgram=yes&program=Beta"}) {
        // Sessions are ended before each request, once for a read and once for a write, and each
        // must still answer "yes".
        endTestDatabaseSessions(h.database());
        EXPECT_EQ(h.call(query).substr(0, 3), "yes") << query;
    }
    endTestDatabaseSessions(h.database());
    // The key check also recovers, through open without a login.
    EXPECT_EQ(parseDocument(h.open("&checkKey=yes&account=author%40example.com&program=Alpha&key=K-ANN"))
                  .value("CHECK", "result"),
              "ok");
}

TEST(Storage, RefusesAnUnknownEngineWithoutMakingDirectories)
{
    Finished refused = runServer({"--database", "mysql://db.example/nolt"});
    // Status 2, and the message must start the error output (rfind at 0).
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(
        refused.err.rfind("nolt-server: --database: unknown database engine mysql:// (a SQLite file name "
                          "or a postgresql:// address)\n",
                          0),
        0u)
        << refused.err;
    // No directory named after the address's first part is left behind.
    EXPECT_FALSE(std::filesystem::exists("mysql:"));
}

// Two servers on one database, many clients adding records for one account at once: no identifier is
// handed out twice (that would answer "exists" for a new name) and every "yes" is in the database.
TEST(Storage, TwoServersOnOneDatabaseNeverShareAnIdentifierNorLoseAWrite)
{
    Harness h(Harness::testConfig());
    h.seed();
    // Port 0 lets each process pick a free port. The limit flags and the large machine count keep
    // rate and machine limits from refusing the load, and both processes share one database and
    // one outbox.
    const std::vector<std::string> args = {"--port",
                                           "0",
                                           "--database",
                                           h.database(),
                                           "--key-machines",
                                           "100000",
                                           "--limit-key-checks",
                                           "0",
                                           "--limit-login-failures",
                                           "0",
                                           "--connections-per-address",
                                           "64",
                                           "--outbox",
                                           (h.dir() / "out.mbox").string()};
    ServerProcess first(args), second(args);
    // waitListening gives the chosen port; zero or less means the process did not start listening.
    const int ports[] = {first.waitListening(), second.waitListening()};
    ASSERT_GT(ports[0], 0) << first.err();
    ASSERT_GT(ports[1], 0) << second.err();

    // 12 clients × 15 rounds = 180 of each command.
    constexpr int kClients = 12, kRounds = 15;
    const std::string creds = "&username=" + enc(h.user()) + "&password=" + md5Hex(h.password());
    std::atomic<int> failures{0}, checks{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            // c % 2 alternates the servers, six clients on each.
            httplib::Client client("127.0.0.1", ports[c % 2]);
            // Queries are already encoded with enc, so httplib must not encode them again.
            client.set_url_encode(false);
            client.set_read_timeout(120);
            auto get = [&](const std::string& query) {
                auto reply = client.Get(kBase + query);
                // A missing reply becomes a body that matches no expected answer and so counts as
                // a failure.
                return reply ? reply->body : std::string("(no answer)");
            };
            for (int r = 0; r < kRounds; ++r) {
                // Unique per client and round, e.g. "3-14", so every added key, ban and machine
                // name differs.
                const std::string tag = std::to_string(c) + "-" + std::to_string(r);
                if (get("&addKey=yes&key=K-" + tag + "&program=Alpha&client=Ann" + creds) != "yes")
                    ++failures;
                // An empty IP with a new Windows user name adds one ips row per round.
                if (get("&addBan=yes&key=K-ANN&newIP=&newWinUsername=ban-" + tag + "&programID=1&clientID=1" +
                        creds) != "yes")
                    ++failures;
                // Each check uses a new machine name, adding a machine and raising K-ANN's count.
                std::string check = get("&checkKey=yes&account=" + enc(h.user()) +
                                        "&program=Alpha&key=K-ANN&winUsername=m-" + tag);
                if (parseDocument(check).value("CHECK", "result") == "ok")
                    ++checks;
                else
                    ++failures;
            }
        });
    for (std::thread& client : clients)
        client.join();
    // Both processes must stop with status 0 before the database is read.
    EXPECT_EQ(first.stop(), 0);
    EXPECT_EQ(second.stop(), 0);
    EXPECT_EQ(failures, 0);

    Database& db = h.service().database();
    const std::int64_t all = kClients * kRounds;
    // 'K-%-%' needs two hyphens, so it matches K-3-14 but not the seeded K-ANN.
    EXPECT_EQ(count(db, "SELECT COUNT(DISTINCT id) FROM keys WHERE account_id = 1 AND reg_key LIKE 'K-%-%'"),
              all);
    EXPECT_EQ(
        count(db, "SELECT COUNT(DISTINCT id) FROM ips WHERE account_id = 1 AND win_username LIKE 'ban-%'"),
        all);
    EXPECT_EQ(
        count(db, "SELECT COUNT(DISTINCT id) FROM ips WHERE account_id = 1 AND win_username LIKE 'm-%'"),
        all);
    // The seed's own check, and every one since: no count went missing between the servers.
    EXPECT_EQ(count(db, "SELECT count_amount FROM keys WHERE account_id = 1 AND reg_key = 'K-ANN'"), all + 1);
    // Every machine of key 1 has its own seen value, so the two servers never gave two machines
    // the same place in the order.
    EXPECT_EQ(count(db, "SELECT COUNT(DISTINCT seen) FROM ips WHERE account_id = 1 AND key_id = 1"),
              count(db, "SELECT COUNT(*) FROM ips WHERE account_id = 1 AND key_id = 1"));
}

} // namespace
} // namespace nolt::test
