/*
 * Sets up what the server tests use to drive a Service. It gathers every log line through a sink
 * and scans them all once the run ends. It makes a database for each test, either an SQLite path
 * or a PostgreSQL database on a cluster reached through a socket directory. It also
 * percent-encodes values and parses the server's group-and-key answers. The Harness builds a
 * Service in a temporary folder and feeds it request targets as the HTTP front would. The Service
 * owns the RecordingMailer the Harness still points to, so the Service is destroyed before the
 * database it made is dropped and its folder removed.
 */
#include "server_harness.h"

#include "wire/backup_file.h"
#include "wire/log.h"
#include "wire/text.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <unistd.h>

namespace nolt::test {
namespace {

// Guards g_log, since the sink may be called from server threads while a test reads or clears the
// lines.
std::mutex g_logMutex;
std::vector<std::string> g_log;

// Registered once for the whole program: SetUp runs before the first test and TearDown after the
// last, so the scan covers every test's lines.
class LogCapture final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // Debug level, so the scan also sees the most detailed lines the server writes.
        log::setLevel(LogLevel::Debug);
        log::setSink([](std::string_view line) {
            std::lock_guard lock(g_logMutex);
            g_log.emplace_back(line);
        });
    }
    void TearDown() override
    {
        // The sink is removed first, so no line can arrive while the lines are scanned under the
        // lock.
        log::setSink({});
        // An MD5 digest is 32 hex digits standing alone; a stored hash names its method.
        static const std::regex digest("(^|[^0-9a-fA-F])[0-9a-fA-F]{32}($|[^0-9a-fA-F])");
        std::lock_guard lock(g_logMutex);
        for (const std::string& line : g_log) {
            EXPECT_FALSE(std::regex_search(line, digest)) << line;
            EXPECT_EQ(line.find("$argon2"), std::string::npos) << line;
        }
    }
};

// Registered during static initialisation, so it is in place before the tests run; Google Test
// takes ownership of the environment.
[[maybe_unused]] ::testing::Environment* const g_capture =
    ::testing::AddGlobalTestEnvironment(new LogCapture);

const char* postgresSockets()
{
    const char* dir = std::getenv("NOLT_TEST_POSTGRES");
    // An empty variable counts as unset, which selects the SQLite run.
    return dir && *dir ? dir : nullptr;
}

std::string postgresUrl(const std::string& database)
{
    // Only usable when postgresSockets() is non-null. With host= naming a directory, libpq
    // connects over the Unix socket there. The database name sits between the 14-character prefix
    // and the '?', which databaseName relies on.
    return "postgresql:///" + database + "?host=" + postgresSockets() + "&user=nolt";
}

// CREATE and DROP DATABASE, from the cluster's maintenance database.
void administer(const std::string& sql)
{
    // A failed connection must still be finished, and its message is copied first because PQfinish
    // frees it.
    PGconn* conn = PQconnectdb(postgresUrl("postgres").c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        std::string message = PQerrorMessage(conn);
        PQfinish(conn);
        throw std::runtime_error("test cluster: " + message);
    }
    PGresult* result = PQexec(conn, sql.c_str());
    // Only PGRES_COMMAND_OK counts as success; the message is copied before PQclear and PQfinish
    // release it.
    bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    std::string message = PQerrorMessage(conn);
    PQclear(result);
    PQfinish(conn);
    if (!ok)
        throw std::runtime_error("test cluster: " + message);
}

} // namespace

bool testingPostgres()
{
    return postgresSockets() != nullptr;
}

std::string newTestDatabase(const std::filesystem::path& dir, const std::string& name)
{
    // SQLite: just a path inside dir; nothing is created here.
    if (!testingPostgres())
        return (dir / (name + ".db")).string();
    static std::atomic<int> counter{0};
    // The pid keeps parallel processes apart and the counter keeps calls within one process apart:
    // pid 4242, third call, default name gives t4242_2_nolt. The leading letter keeps the name a
    // valid unquoted identifier.
    std::string database = "t" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" + name;
    administer("CREATE DATABASE " + database);
    return postgresUrl(database);
}

namespace {
std::string databaseName(const std::string& location)
{
    return location.substr(14, location.find('?') - 14);
}
} // namespace

void endTestDatabaseSessions(const std::string& location)
{
    // Terminates every backend connected to that database. The call runs from the maintenance
    // database, so its own session is not among them.
    administer("DO $$ BEGIN PERFORM pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" +
               databaseName(location) + "'; END $$");
}

void dropTestDatabase(const std::string& location)
{
    // SQLite paths and the empty location of a Harness whose database was given by the caller are
    // skipped, so callers may call this unconditionally.
    if (!testingPostgres() || location.rfind("postgresql://", 0) != 0)
        return;
    // FORCE ends sessions still open; IF EXISTS lets a repeated drop succeed.
    administer("DROP DATABASE IF EXISTS " + databaseName(location) + " WITH (FORCE)");
}

std::vector<std::string> capturedLog()
{
    std::lock_guard lock(g_logMutex);
    // Returns a copy, so the caller reads it without holding the lock while the server keeps
    // logging.
    return g_log;
}

void clearCapturedLog()
{
    std::lock_guard lock(g_logMutex);
    g_log.clear();
}

std::string enc(const std::string& value)
{
    // Each byte outside the unreserved set becomes '%' and two upper-case hex digits: '@' (0x40)
    // gives %40 and a space gives %20. Each byte of a multi-byte UTF-8 character is encoded on its
    // own.
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

const std::vector<std::pair<std::string, std::string>>* Plain::group(const std::string& name) const
{
    // Linear search; if two groups share a name, only the first is found.
    for (const auto& g : groups)
        if (g.first == name)
            return &g.second;
    return nullptr;
}

std::string Plain::value(const std::string& groupName, const std::string& key) const
{
    if (const auto* g = group(groupName))
        for (const auto& [k, v] : *g)
            if (k == key)
                return v;
    // A marker distinct from an empty value, so a test can tell a missing key from "key=" with
    // nothing after it.
    return "<absent>";
}

Plain parseDocument(const std::string& text)
{
    Plain doc;
    // An unnamed first group gathers lines before any header, such as the status line.
    // "no\n[CHECK]\nresult=keyBanned\n" gives ("", [("no","")]) then ("CHECK",
    // [("result","keyBanned")]).
    doc.groups.emplace_back("", std::vector<std::pair<std::string, std::string>>{});
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        // Skips the newline; after a last line without one, pos becomes text.size() + 1 and the
        // loop ends.
        pos = end + 1;
        if (line.empty())
            continue;
        if (line[0] == '[') {
            // The name runs from after '[' to the first ']'; without a ']' it takes the rest of
            // the line.
            doc.groups.emplace_back(line.substr(1, line.find(']') - 1),
                                    std::vector<std::pair<std::string, std::string>>{});
            continue;
        }
        std::size_t eq = line.find('=');
        // Only the first '=' splits, so values may contain more; a line without '=' becomes a key
        // with an empty value.
        doc.groups.back().second.emplace_back(line.substr(0, eq),
                                              eq == std::string::npos ? std::string() : line.substr(eq + 1));
    }
    return doc;
}

ServerConfig Harness::testConfig()
{
    ServerConfig config;
    config.hashCost = HashCost::Minimum;
    // Suites register and fail logins from one address by the dozen; the limits have tests of
    // their own.
    config.loginFailures = config.accountFailures = config.openRequests = config.keyChecks = 0;
    config.mailsPerHour = config.mailsPerDay = config.newAccountMailsPerHour = config.newAccountMailsPerDay =
        0;
    config.storedBytes = 0;
    // Open registration lets registerUser and seed create accounts.
    config.registrationsOpen = true;
    config.serverName = "Test Server";
    config.serverMessage = "Hello~|~there";
    return config;
}

Harness::Harness(ServerConfig config)
{
    static std::atomic<int> counter{0};
    // The pid and the counter keep folders apart for parallel processes and for several Harnesses
    // in one test. remove_all clears a folder left by an earlier process with the same pid.
    m_dir = std::filesystem::temp_directory_path() /
            ("nolt-server-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    // A database named by the caller is the caller's: made and removed elsewhere.
    if (config.databasePath.empty())
        config.databasePath = m_database = newTestDatabase(m_dir);
    config.outboxPath = (m_dir / "outbox.mbox").string();
    // Tests run the sender's passes themselves, on the clock they set.
    config.relayInBackground = false;
    // The raw pointer is taken before ownership moves into the Service; it stays valid only while
    // m_service lives.
    auto mailer = std::make_unique<RecordingMailer>();
    m_mailer = mailer.get();
    m_service = std::make_unique<Service>(std::move(config), std::move(mailer));
}

Harness::~Harness()
{
    // The Service goes first, so its connections close before the database is dropped and the
    // folder removed.
    m_service.reset();
    try {
        dropTestDatabase(m_database);
    } catch (const std::exception& error) {
        // A throwing destructor would end the program, so a failed drop is reported as a test
        // failure instead.
        ADD_FAILURE() << error.what();
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

std::string Harness::open(const std::string& query, const std::string& peer)
{
    RequestInfo info;
    info.peer = peer;
    info.host = "localhost:8750";
    // The query is appended after access=yes, so it must begin with '&'.
    info.target = std::string("/NoltSystem/index.php?access=yes") + query;
    return m_service->handleTarget(info).body;
}

std::string Harness::post(const std::string& query, const std::string& peer)
{
    RequestInfo info;
    info.peer = peer;
    info.host = "localhost:8750";
    info.target = "/NoltSystem/index.php?access=yes";
    info.post = true;
    // A form body has no leading separator, so the '&' the query convention starts with is
    // dropped.
    const std::string form = query.starts_with('&') ? query.substr(1) : query;
    info.form = form;
    return m_service->handleTarget(info).body;
}

std::string Harness::as(const std::string& user, const std::string& password, const std::string& query)
{
    // The password travels as the MD5 hex digest of the plain password.
    return open(query + "&username=" + enc(user) + "&password=" + md5Hex(password));
}

void Harness::registerUser(const std::string& user, const std::string& password)
{
    // A failed ASSERT returns from this void function at once, skipping the later steps without
    // stopping the caller.
    ASSERT_EQ(open("&register=yes&username=" + enc(user) + "&password=" + md5Hex(password)), "yes");
    ASSERT_FALSE(m_mailer->sent.empty());
    // The last mail is taken as the confirmation.
    std::string link = confirmationLink(m_mailer->sent.back());
    m_mailer->sent.pop_back();
    ASSERT_NE(followLink(link).find("Address confirmed"), std::string::npos);
}

std::string Harness::confirmationLink(const Mail& mail)
{
    std::size_t start = mail.body.find("http");
    if (start == std::string::npos)
        return {};
    // The link runs from the first "http" to the end of its line, or to the end of the body when
    // no newline follows.
    return mail.body.substr(start, mail.body.find('\n', start) - start);
}

std::string Harness::followLink(const std::string& link)
{
    std::size_t path = link.find("/NoltSystem/");
    RequestInfo info;
    info.peer = "127.0.0.1";
    info.host = "localhost:8750";
    // Scheme and host are cut off, so the service gets a path-and-query target; a link without
    // that path is passed unchanged.
    info.target = path == std::string::npos ? link : link.substr(path);
    return m_service->handleTarget(info).body;
}

void Harness::login(const std::string& user, const std::string& password)
{
    // Only stores the credentials that call appends; nothing is sent.
    m_user = user;
    m_password = password;
}

void Harness::seed()
{
    registerUser("author@example.com", "secret");
    login("author@example.com", "secret");
    // The later programID=1 and clientID=1 rely on Alpha and Ann being the first rows of the fresh
    // database.
    ASSERT_EQ(call("&addProgram=yes&program=Alpha"), "yes");
    ASSERT_EQ(call("&addClient=yes&program=Alpha&newName=Ann"), "yes");
    ASSERT_EQ(call("&addClient=yes&program=Alpha&newName=Bob"), "yes");
    ASSERT_EQ(call("&addKey=yes&key=K-ANN&program=Alpha&client=Ann"), "yes");
    ASSERT_EQ(
        call("&saveClient=yes&program=Alpha&clientID=1&newName=Ann&newEmail=ann%40example.com"
             "&newHomePhone=&newCellPhone=&newAddress=&newCity=&newState=&newZip=&newCountry=&newBanned=No"),
        "yes");
    ASSERT_EQ(call("&addTemplate=yes&newTemplateName=Welcome"), "yes");
    ASSERT_EQ(call("&saveClientNotes=yes&newNotes=note~|~two&programID=1&clientID=1"), "yes");
    // A key check from another address, without credentials. Only the first three characters are
    // compared, since a positive answer may carry more after yes.
    ASSERT_EQ(
        open("&checkKey=yes&account=author%40example.com&program=Alpha&key=K-ANN&winUsername=w", "10.0.0.1")
            .substr(0, 3),
        "yes");
}

ServerConfig Harness::sameDatabase() const
{
    // A Harness built from these settings leaves the database alone on destruction, because it did
    // not make it.
    ServerConfig config = testConfig();
    config.databasePath = database();
    return config;
}

std::string Harness::snapshot(const std::string& user, const std::string& password)
{
    std::string file = as(user, password, "&backup=download&version=3.5&backuppassword=");
    std::string plain = decodeBackup(file);
    // The date changes from run to run; everything else must not.
    std::size_t date = plain.find("date=");
    if (date != std::string::npos)
        plain.erase(date, plain.find('\n', date) - date);
    return plain;
}

} // namespace nolt::test
