#include "storage/database.h"

#include "storage/client_fields.h"
#include "storage/database_engine.h"

#include <sqlite3.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

namespace nolt {
namespace {

// The schema at kSchemaVersion, as SQLite takes it; forEngine() adapts it for PostgreSQL.
// Identifiers are scoped to an account (composite keys) so that a restore keeps the
// backup's numbers. The foreign keys carry the program and user identifiers along, so
// the database itself refuses a key whose user belongs to another program, or an IP
// record that names a key of another user.
constexpr const char* kSchema = R"SQL(
CREATE TABLE accounts (
  id INTEGER PRIMARY KEY,
  username TEXT NOT NULL UNIQUE,
  pass_hash TEXT NOT NULL,
  created INTEGER NOT NULL,
  pending_hash TEXT NOT NULL DEFAULT '',
  confirmed INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE templates (
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  id INTEGER NOT NULL,
  name TEXT NOT NULL,
  body TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (account_id, id),
  UNIQUE (account_id, name)
) WITHOUT ROWID;
CREATE TABLE programs (
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  id INTEGER NOT NULL,
  name TEXT NOT NULL,
  ban TEXT NOT NULL DEFAULT 'No',
  lease_days INTEGER NOT NULL DEFAULT -1,
  PRIMARY KEY (account_id, id),
  UNIQUE (account_id, name)
) WITHOUT ROWID;
CREATE TABLE clients (
  account_id INTEGER NOT NULL,
  id INTEGER NOT NULL,
  program_id INTEGER NOT NULL,
  name TEXT NOT NULL,
  email TEXT NOT NULL DEFAULT '',
  homephone TEXT NOT NULL DEFAULT '',
  cellphone TEXT NOT NULL DEFAULT '',
  address TEXT NOT NULL DEFAULT '',
  city TEXT NOT NULL DEFAULT '',
  state TEXT NOT NULL DEFAULT '',
  zip TEXT NOT NULL DEFAULT '',
  country TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  banned TEXT NOT NULL DEFAULT 'No',
  PRIMARY KEY (account_id, id),
  UNIQUE (account_id, program_id, name),
  UNIQUE (account_id, id, program_id),
  FOREIGN KEY (account_id, program_id) REFERENCES programs(account_id, id) ON DELETE CASCADE
) WITHOUT ROWID;
CREATE TABLE keys (
  account_id INTEGER NOT NULL,
  id INTEGER NOT NULL,
  client_id INTEGER NOT NULL,
  program_id INTEGER NOT NULL,
  reg_key TEXT NOT NULL,
  used TEXT NOT NULL DEFAULT 'No',
  use_amount TEXT NOT NULL DEFAULT 'Unlimited',
  count_amount INTEGER NOT NULL DEFAULT 0,
  banned TEXT NOT NULL DEFAULT 'No',
  first_ip TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  expiration INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (account_id, id),
  UNIQUE (account_id, program_id, reg_key),
  UNIQUE (account_id, id, client_id, program_id),
  FOREIGN KEY (account_id, client_id, program_id)
    REFERENCES clients(account_id, id, program_id) ON DELETE CASCADE
) WITHOUT ROWID;
CREATE INDEX keys_by_client ON keys(account_id, client_id);
CREATE TABLE ips (
  account_id INTEGER NOT NULL,
  id INTEGER NOT NULL,
  key_id INTEGER NOT NULL,
  program_id INTEGER NOT NULL,
  client_id INTEGER NOT NULL,
  ip_address TEXT NOT NULL DEFAULT '',
  win_username TEXT NOT NULL DEFAULT '',
  banned_ip TEXT NOT NULL DEFAULT 'No',
  banned_win TEXT NOT NULL DEFAULT 'No',
  override_all TEXT NOT NULL DEFAULT 'No',
  uses INTEGER NOT NULL DEFAULT 0,
  seen INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (account_id, id),
  UNIQUE (account_id, key_id, ip_address, win_username),
  FOREIGN KEY (account_id, key_id, client_id, program_id)
    REFERENCES keys(account_id, id, client_id, program_id) ON DELETE CASCADE
) WITHOUT ROWID;
CREATE INDEX ips_by_program_ip ON ips(account_id, program_id, ip_address);
CREATE INDEX ips_by_program_win ON ips(account_id, program_id, win_username);
CREATE TABLE confirmations (
  token_hash TEXT NOT NULL PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  expires INTEGER NOT NULL
);
CREATE TABLE mails_sent (
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  sent INTEGER NOT NULL
);
CREATE INDEX mails_sent_by_account ON mails_sent(account_id, sent);
CREATE TABLE devices (
  token_hash TEXT NOT NULL PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  created INTEGER NOT NULL
);
CREATE INDEX devices_by_account ON devices(account_id, created);
CREATE TABLE rate_counts (
  name TEXT NOT NULL PRIMARY KEY,
  window_start INTEGER NOT NULL,
  events INTEGER NOT NULL,
  refused_until INTEGER NOT NULL,
  pauses INTEGER NOT NULL
);
CREATE TABLE request_answers (
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  request_id TEXT NOT NULL,
  fingerprint TEXT NOT NULL,
  answer TEXT NOT NULL,
  answered INTEGER NOT NULL,
  PRIMARY KEY (account_id, request_id)
) WITHOUT ROWID;
CREATE INDEX request_answers_by_age ON request_answers(account_id, answered);
)SQL";

// Key checks counted per key, UTC day and result (version 2). Derived data: no backup carries it, and
// key_id 0 holds the checks of keys the program does not have.
#define NOLT_ACTIVITY_TABLE(INTEGER, TEXT, ROWID)                                                            \
    "CREATE TABLE activity ("                                                                                \
    "account_id " INTEGER " NOT NULL, program_id " INTEGER " NOT NULL, day " INTEGER " NOT NULL, "           \
    "key_id " INTEGER " NOT NULL, result " TEXT " NOT NULL, checks " INTEGER " NOT NULL DEFAULT 0, "         \
    "new_machines " INTEGER " NOT NULL DEFAULT 0, "                                                          \
    "PRIMARY KEY (account_id, program_id, day, key_id, result), "                                            \
    "FOREIGN KEY (account_id, program_id) REFERENCES programs(account_id, id) ON DELETE CASCADE)" ROWID ";"
constexpr const char* kActivitySqlite = NOLT_ACTIVITY_TABLE("INTEGER", "TEXT", " WITHOUT ROWID");
constexpr const char* kActivityPostgres = NOLT_ACTIVITY_TABLE("BIGINT", "TEXT COLLATE \"C\"", "");
#undef NOLT_ACTIVITY_TABLE

// Mails accepted and not yet relayed, and for a while those relayed or given up (version 5). Rows are
// numbered across accounts: the queue is relayed in that order. A sender takes rows by writing its own
// claim and a time after which another sender may take them.
#define NOLT_MAIL_QUEUE_TABLE(ID, INTEGER, TEXT)                                                             \
    "CREATE TABLE mail_queue ("                                                                              \
    "id " ID ", account_id " INTEGER " NOT NULL REFERENCES accounts(id) ON DELETE CASCADE, "                 \
    "queued " INTEGER " NOT NULL, mail_from " TEXT " NOT NULL, reply_to " TEXT " NOT NULL DEFAULT '', "      \
    "recipient " TEXT " NOT NULL, subject " TEXT " NOT NULL, body " TEXT " NOT NULL, "                       \
    "state " TEXT " NOT NULL DEFAULT 'queued', tries " INTEGER " NOT NULL DEFAULT 0, "                       \
    "next_try " INTEGER " NOT NULL, last_error " TEXT " NOT NULL DEFAULT '', "                               \
    "finished " INTEGER " NOT NULL DEFAULT 0, claim " TEXT " NOT NULL DEFAULT '', "                          \
    "claimed_until " INTEGER " NOT NULL DEFAULT 0);"                                                         \
    "CREATE INDEX mail_queue_due ON mail_queue(state, next_try);"                                            \
    "CREATE INDEX mail_queue_by_account ON mail_queue(account_id, queued);"
constexpr const char* kMailQueueSqlite = NOLT_MAIL_QUEUE_TABLE("INTEGER PRIMARY KEY", "INTEGER", "TEXT");
constexpr const char* kMailQueuePostgres = NOLT_MAIL_QUEUE_TABLE(
    "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY", "BIGINT", "TEXT COLLATE \"C\"");
#undef NOLT_MAIL_QUEUE_TABLE

// Changes after version 1, in order: entry i brings a database from version i + 1 to i + 2.
// Each engine has its own text where their dialects differ.
struct Upgrade
{
    const char* sqlite;
    const char* postgres;
};
constexpr Upgrade kUpgrades[] = {
    // Confirmed addresses, mail quotas, device tokens and shared rate counts. Accounts made before
    // count as confirmed: their owners had no way to confirm, and some rely on their mail.
    {R"SQL(
ALTER TABLE accounts ADD COLUMN confirmed INTEGER NOT NULL DEFAULT 1;
CREATE TABLE confirmations (
  token_hash TEXT NOT NULL PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  expires INTEGER NOT NULL
);
CREATE TABLE mails_sent (
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  sent INTEGER NOT NULL
);
CREATE INDEX mails_sent_by_account ON mails_sent(account_id, sent);
CREATE TABLE devices (
  token_hash TEXT NOT NULL PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  created INTEGER NOT NULL
);
CREATE INDEX devices_by_account ON devices(account_id, created);
CREATE TABLE rate_counts (
  name TEXT NOT NULL PRIMARY KEY,
  window_start INTEGER NOT NULL,
  events INTEGER NOT NULL,
  refused_until INTEGER NOT NULL,
  pauses INTEGER NOT NULL
);
)SQL",
     R"SQL(
ALTER TABLE accounts ADD COLUMN confirmed BIGINT NOT NULL DEFAULT 1;
CREATE TABLE confirmations (
  token_hash TEXT COLLATE "C" NOT NULL PRIMARY KEY,
  account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  expires BIGINT NOT NULL
);
CREATE TABLE mails_sent (
  account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  sent BIGINT NOT NULL
);
CREATE INDEX mails_sent_by_account ON mails_sent(account_id, sent);
CREATE TABLE devices (
  token_hash TEXT COLLATE "C" NOT NULL PRIMARY KEY,
  account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  created BIGINT NOT NULL
);
CREATE INDEX devices_by_account ON devices(account_id, created);
CREATE TABLE rate_counts (
  name TEXT COLLATE "C" NOT NULL PRIMARY KEY,
  window_start BIGINT NOT NULL,
  events BIGINT NOT NULL,
  refused_until BIGINT NOT NULL,
  pauses BIGINT NOT NULL
);
)SQL"},
    // The answers kept by request identifier, so that a write asked again is not run again.
    {R"SQL(
CREATE TABLE request_answers (
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  request_id TEXT NOT NULL,
  fingerprint TEXT NOT NULL,
  answer TEXT NOT NULL,
  answered INTEGER NOT NULL,
  PRIMARY KEY (account_id, request_id)
) WITHOUT ROWID;
CREATE INDEX request_answers_by_age ON request_answers(account_id, answered);
)SQL",
     R"SQL(
CREATE TABLE request_answers (
  account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  request_id TEXT COLLATE "C" NOT NULL,
  fingerprint TEXT COLLATE "C" NOT NULL,
  answer TEXT NOT NULL,
  answered BIGINT NOT NULL,
  PRIMARY KEY (account_id, request_id)
);
CREATE INDEX request_answers_by_age ON request_answers(account_id, answered);
)SQL"},
    // Key-check activity per day, program, key and result.
    {kActivitySqlite, kActivityPostgres},
    // The durable mail queue.
    {kMailQueueSqlite, kMailQueuePostgres},
    // Offline days per program: -1 takes the server's lease-days.
    {"ALTER TABLE programs ADD COLUMN lease_days INTEGER NOT NULL DEFAULT -1;",
     "ALTER TABLE programs ADD COLUMN lease_days BIGINT NOT NULL DEFAULT -1;"},
};
static_assert(std::size(kUpgrades) >= Database::kSchemaVersion - 1);

void replaceAll(std::string& text, std::string_view from, std::string_view to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// PostgreSQL: 64-bit integers as SQLite's, an account number that counts itself, and texts
// compared and sorted byte by byte as SQLite does (lists come out in the same order).
std::string forEngine(bool postgres)
{
    std::string schema = kSchema;
    if (!postgres)
        return schema;
    replaceAll(schema, "id INTEGER PRIMARY KEY", "id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
    replaceAll(schema, " INTEGER ", " BIGINT ");
    replaceAll(schema, " TEXT ", " TEXT COLLATE \"C\" ");
    replaceAll(schema, ") WITHOUT ROWID;", ");");
    return schema;
}

// What SQLite's planner is told of the tables' shape. Without statistics it takes an account to hold ten
// records of each kind, so it walks the account's whole range by the primary key rather than take the
// index on the key, user or address it was given: a key check of an account with 100,000 machines read
// them all, twice. These figures are an ANALYZE of a large account beside two small ones (one account
// holds most records, a user has a few keys, a key a few machines); an operator's own ANALYZE replaces
// them. A WITHOUT ROWID table's own b-tree goes by the table's name.
struct PlannerFigure
{
    const char* table;
    const char* index;
    const char* stat;
};
constexpr PlannerFigure kPlannerFigures[] = {
    {"programs", "programs", "6 2 1"},
    {"programs", "sqlite_autoindex_programs_2", "6 2 1"},
    {"clients", "clients", "22100 7367 1"},
    {"clients", "sqlite_autoindex_clients_2", "22100 7367 3684 1"},
    {"clients", "sqlite_autoindex_clients_3", "22100 7367 1 1"},
    {"keys", "keys", "42100 14034 1"},
    {"keys", "keys_by_client", "42100 14034 2"},
    {"keys", "sqlite_autoindex_keys_2", "42100 14034 7017 1"},
    {"keys", "sqlite_autoindex_keys_3", "42100 14034 1 1 1"},
    {"ips", "ips", "124100 41367 1"},
    {"ips", "ips_by_program_ip", "124100 41367 20684 1"},
    {"ips", "ips_by_program_win", "124100 41367 20684 3"},
    {"ips", "sqlite_autoindex_ips_2", "124100 41367 3 1 1"},
};

// A user field the table has and the database lacks gets its column, whatever the schema's version: the
// columns follow kClientFields, so a field is added there alone. Columns the table lacks (a newer server's
// fields) are left as they are, and fill with their default where this server adds a user.
void addClientColumns(engine::Connection& connection, bool postgres)
{
    for (const ClientField& field : kClientFields) {
        if (connection.hasColumn("clients", field.column))
            continue;
        const std::string sql = std::string("ALTER TABLE clients ADD COLUMN ") + field.column +
                                (postgres ? " TEXT COLLATE \"C\"" : " TEXT") + " NOT NULL DEFAULT ''";
        connection.exec(sql.c_str());
    }
}

// The key of the lock that one server holds while it creates or upgrades the schema; account
// locks take the account's number, which is never 0.
constexpr std::int64_t kSchemaLock = 0;

} // namespace

DatabaseKind databaseKind(std::string_view location)
{
    if (location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0)
        return DatabaseKind::Postgres;
    std::size_t scheme = location.find("://");
    if (scheme == std::string_view::npos || scheme == 0)
        return DatabaseKind::Sqlite;
    // A scheme is letters, digits, "+", "-" and "."; a path such as "./a://b" is a file name.
    for (char c : location.substr(0, scheme))
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return DatabaseKind::Sqlite;
    return DatabaseKind::Unknown;
}

std::string describeDatabase(std::string_view location)
{
    std::string text(location);
    if (databaseKind(location) != DatabaseKind::Postgres)
        return text;
    std::size_t start = text.find("://") + 3;
    std::size_t end = text.find_first_of("/?", start);
    std::size_t at = text.rfind('@', end == std::string::npos ? text.size() : end);
    if (at != std::string::npos && at > start) {
        std::size_t colon = text.find(':', start);
        if (colon != std::string::npos && colon < at)
            text.replace(colon + 1, at - colon - 1, "***");
    }
    if (std::size_t password = text.find("password="); password != std::string::npos) {
        std::size_t stop = text.find('&', password);
        text.replace(password + 9, (stop == std::string::npos ? text.size() : stop) - password - 9, "***");
    }
    return text;
}

Statement::~Statement()
{
    m_cursor->reset();
}

Statement& Statement::bind(int index, std::int64_t value)
{
    m_cursor->bindInteger(index, value);
    return *this;
}

Statement& Statement::bind(int index, std::string_view value)
{
    m_cursor->bindText(index, value);
    return *this;
}

bool Statement::step()
{
    m_constraintFailed = false;
    return m_cursor->step(m_constraintFailed);
}

bool Statement::execute()
{
    while (step()) {
    }
    return !m_constraintFailed;
}

std::int64_t Statement::integer(int column) const
{
    return m_cursor->integer(column);
}

std::string_view Statement::view(int column) const
{
    return m_cursor->view(column);
}

bool Statement::isInteger(int column) const
{
    return m_cursor->isInteger(column);
}

bool Statement::isNull(int column) const
{
    return m_cursor->isNull(column);
}

std::optional<std::int64_t> Statement::firstInteger()
{
    if (!step())
        return std::nullopt;
    return integer(0);
}

std::string Statement::text(int column) const
{
    return std::string(m_cursor->view(column));
}

struct Database::Session
{
    std::unique_ptr<engine::Connection> connection;
    TurnLock mutex;
    // Declared after the connection, so gone before it.
    std::map<std::string, std::unique_ptr<engine::Cursor>, std::less<>> cache;
};

namespace {
// Connections of one server to PostgreSQL: enough to keep the database busy while requests wait for
// its answers, few enough for many instances on one cluster.
constexpr int kPostgresSessions = 8;
} // namespace

Database::Database(const std::string& location)
{
    auto open = [&] {
        auto session = std::make_unique<Session>();
        switch (databaseKind(location)) {
        case DatabaseKind::Sqlite:
            session->connection = engine::openSqlite(location);
            break;
        case DatabaseKind::Postgres:
            session->connection = engine::openPostgres(location);
            break;
        case DatabaseKind::Unknown:
            throw DatabaseError("unknown database engine in " + describeDatabase(location));
        }
        m_sessions.push_back(std::move(session));
    };
    open();
    createSchema();
    if (isPostgres())
        while (m_sessions.size() < kPostgresSessions)
            open();
    // A second connection to a database in memory would be another database.
    if (!isPostgres() && location != ":memory:" && !location.empty() &&
        location.find("mode=memory") == std::string::npos) {
        m_readerPath = location;
        for (int i = 0; i < kReaders; ++i)
            m_readers.push_back(std::make_unique<Session>());
    }
}

namespace {
thread_local Database::Reading* t_reading = nullptr;
} // namespace

Database::Reading::Reading(Database& db) : m_db(db)
{
    // A thread takes the reader it had last when it is free: its pages and statements are then in
    // that thread's processor cache.
    thread_local std::size_t t_last = 0;
    for (std::size_t i = 0; i < db.m_readers.size(); ++i) {
        const std::size_t which = (t_last + i) % db.m_readers.size();
        const std::unique_ptr<Session>& reader = db.m_readers[which];
        if (!reader->mutex.try_lock())
            continue;
        t_last = which;
        if (!reader->connection) {
            try {
                reader->connection = engine::openSqliteReader(db.m_readerPath);
            } catch (const DatabaseError&) {
                reader->mutex.unlock();
                return;
            }
        }
        m_session = reader.get();
        m_outer = t_reading;
        t_reading = this;
        return;
    }
}

Database::Reading::~Reading()
{
    if (!m_session)
        return;
    t_reading = m_outer;
    m_session->mutex.unlock();
}

Database::Session& Database::session()
{
    if (t_reading && &t_reading->m_db == this)
        return *t_reading->m_session;
    // Threads take the connections in turn, each keeping its own for good.
    static std::atomic<unsigned> next{0};
    thread_local unsigned mine = next++;
    return *m_sessions[mine % m_sessions.size()];
}

TurnLock& Database::mutex()
{
    return session().mutex;
}

void Database::copy(const std::string& source, const std::string& target)
{
    if (databaseKind(source) != DatabaseKind::Sqlite)
        throw DatabaseError("--backup-database copies SQLite databases; back up PostgreSQL with pg_dump");
    sqlite3* from = nullptr;
    sqlite3* to = nullptr;
    std::string temporary = target + ".part";
    auto fail = [&](sqlite3* where, const std::string& what) {
        std::string message = what + ": " + (where ? sqlite3_errmsg(where) : "out of memory");
        sqlite3_close(from);
        sqlite3_close(to);
        std::remove(temporary.c_str());
        throw DatabaseError(message);
    };
    if (sqlite3_open_v2(source.c_str(), &from, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        fail(from, "cannot open " + source);
    sqlite3_busy_timeout(from, 5000);
    std::remove(temporary.c_str());
    if (sqlite3_open_v2(temporary.c_str(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK)
        fail(to, "cannot create " + temporary);
    // One step copies everything within one read transaction: a consistent picture, and in WAL
    // mode the serving process goes on writing meanwhile.
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup)
        fail(to, "cannot copy " + source);
    int rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE)
        fail(to, "cannot copy " + source);
    // The copy stands alone: no write-ahead log beside it.
    if (sqlite3_exec(to, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(to, "cannot finish " + temporary);
    sqlite3_close(from);
    from = nullptr;
    if (sqlite3_close(to) != SQLITE_OK)
        fail(to, "cannot finish " + temporary);
    to = nullptr;
    // Only a whole copy takes the name, so a copy that failed halfway never passes for a good one.
    if (std::rename(temporary.c_str(), target.c_str()) != 0)
        fail(nullptr, "cannot rename " + temporary + " to " + target);
}

Database::~Database() = default;

bool Database::isPostgres() const
{
    return m_sessions.front()->connection->isPostgres();
}

void Database::createSchema()
{
    // One server at a time creates or upgrades; another that starts meanwhile waits and then
    // finds the work done.
    Transaction transaction(*this);
    engine::Connection& connection = *session().connection;
    connection.lock(kSchemaLock);
    const bool postgres = isPostgres();
    int version = 0;
    if (connection.hasTable("schema_version")) {
        auto st = statement("SELECT MAX(version) FROM schema_version");
        version = st.step() ? static_cast<int>(st.integer(0)) : 0;
    } else if (connection.hasTable("accounts")) {
        // Made before the schema knew its version: what it lacks of version 1 are columns that
        // later servers added to tables that older ones created.
        struct Added
        {
            const char* table;
            const char* column;
            const char* sql;
        };
        for (const Added& added : {
                 Added{"ips", "seen", "ALTER TABLE ips ADD COLUMN seen INTEGER NOT NULL DEFAULT 0"},
                 Added{"accounts", "pending_hash",
                       "ALTER TABLE accounts ADD COLUMN pending_hash TEXT NOT NULL DEFAULT ''"},
             })
            if (!connection.hasColumn(added.table, added.column))
                exec(added.sql);
        exec("CREATE TABLE schema_version (version INTEGER NOT NULL)");
        exec("INSERT INTO schema_version (version) VALUES (1)");
        version = 1;
    } else {
        exec(forEngine(postgres).c_str());
        exec(postgres ? kActivityPostgres : kActivitySqlite);
        exec(postgres ? kMailQueuePostgres : kMailQueueSqlite);
        exec("CREATE TABLE schema_version (version INTEGER NOT NULL)");
        auto st = statement("INSERT INTO schema_version (version) VALUES (?1)");
        st.bind(1, kSchemaVersion).execute();
        version = kSchemaVersion;
    }
    if (version > kSchemaVersion)
        throw DatabaseError("the database has schema version " + std::to_string(version) +
                            ", newer than this server knows (" + std::to_string(kSchemaVersion) + ")");
    for (; version < kSchemaVersion; ++version) {
        const Upgrade& upgrade = kUpgrades[version - 1];
        exec(postgres ? upgrade.postgres : upgrade.sqlite);
        auto st = statement("UPDATE schema_version SET version = ?1");
        st.bind(1, version + 1).execute();
    }
    if (!postgres)
        informPlanner();
    addClientColumns(connection, postgres);
    transaction.commit();
}

void Database::informPlanner()
{
    // ANALYZE of a one-row table makes the statistics table without reading the others.
    if (!session().connection->hasTable("sqlite_stat1"))
        exec("ANALYZE schema_version");
    for (const PlannerFigure& figure : kPlannerFigures)
        statement("INSERT INTO sqlite_stat1 (tbl, idx, stat) SELECT ?1, ?2, ?3 WHERE NOT EXISTS "
                  "(SELECT 1 FROM sqlite_stat1 WHERE tbl = ?1 AND idx = ?2)")
            .bindAll(figure.table, figure.index, figure.stat)
            .execute();
    // The connection that wrote them plans with them from now; others read them as they open.
    exec("ANALYZE sqlite_schema");
}

int Database::schemaVersion()
{
    auto st = statement("SELECT MAX(version) FROM schema_version");
    return st.step() ? static_cast<int>(st.integer(0)) : 0;
}

void Database::exec(const char* sql)
{
    session().connection->exec(sql);
}

Statement Database::statement(const char* sql)
{
    Session& mine = session();
    auto it = mine.cache.find(std::string_view(sql));
    if (it == mine.cache.end())
        it = mine.cache.emplace(sql, mine.connection->prepare(sql)).first;
    return Statement(it->second.get());
}

std::int64_t Database::changes() const
{
    return const_cast<Database*>(this)->session().connection->changes();
}

void Database::lockAccount(std::int64_t accountId)
{
    session().connection->lock(accountId);
}

std::int64_t Database::copyRecords(Database& source, Database& target)
{
    struct Table
    {
        const char* name;
        const char* columns;
        int count;
    };
    static const std::string clientColumnList = "account_id, id, program_id, notes, " + clientColumns();
    // Parents before children, so every foreign key finds its row.
    const Table tables[] = {
        {"accounts", "id, username, pass_hash, pending_hash, created, confirmed", 6},
        {"templates", "account_id, id, name, body", 4},
        {"programs", "account_id, id, name, ban, lease_days", 5},
        {"clients", clientColumnList.c_str(), int(4 + kClientFields.size())},
        {"keys",
         "account_id, id, client_id, program_id, reg_key, used, use_amount, count_amount, banned, first_ip, "
         "notes, expiration",
         12},
        {"ips",
         "account_id, id, key_id, program_id, client_id, ip_address, win_username, banned_ip, banned_win, "
         "override_all, uses, seen",
         12},
        // Mails not yet relayed would be lost with the old database; a claim belongs to a sender of the
        // old one, so the copies are free for any sender.
        {"mail_queue",
         "id, account_id, queued, mail_from, reply_to, recipient, subject, body, state, tries, next_try, "
         "last_error, finished",
         13},
    };
    std::lock_guard sourceLock(source.mutex());
    std::lock_guard targetLock(target.mutex());
    // One consistent picture of the source, even while a server writes to it.
    source.exec(source.isPostgres() ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY" : "BEGIN");
    try {
        Transaction transaction(target);
        auto present = target.statement("SELECT COUNT(*) FROM accounts");
        if (present.step() && present.integer(0) > 0)
            throw DatabaseError("the target database already holds accounts");
        std::int64_t accounts = 0;
        for (const Table& table : tables) {
            std::string select = std::string("SELECT ") + table.columns + " FROM " + table.name;
            std::string insert =
                std::string("INSERT INTO ") + table.name + " (" + table.columns + ") VALUES (";
            for (int i = 1; i <= table.count; ++i)
                insert += (i > 1 ? ", ?" : "?") + std::to_string(i);
            insert += ")";
            auto rows = source.statement(select.c_str());
            while (rows.step()) {
                // A fresh handle for each row: the last one resets the statement as it goes.
                auto into = target.statement(insert.c_str());
                for (int i = 0; i < table.count; ++i) {
                    if (rows.isInteger(i))
                        into.bind(i + 1, rows.integer(i));
                    else
                        into.bind(i + 1, rows.view(i));
                }
                if (!into.execute())
                    throw DatabaseError(std::string("a record of ") + table.name +
                                        " does not fit the target");
                if (table.name == std::string_view("accounts"))
                    ++accounts;
            }
        }
        // New accounts count on from the highest copied number.
        if (target.isPostgres()) {
            target.exec("SELECT setval(pg_get_serial_sequence('accounts', 'id'), "
                        "(SELECT COALESCE(MAX(id), 0) + 1 FROM accounts), false)");
            target.exec("SELECT setval(pg_get_serial_sequence('mail_queue', 'id'), "
                        "(SELECT COALESCE(MAX(id), 0) + 1 FROM mail_queue), false)");
        }
        transaction.commit();
        source.exec("COMMIT");
        return accounts;
    } catch (...) {
        try {
            source.exec("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
}

std::int64_t Database::nextId(const char* table, std::int64_t accountId)
{
    // Table names come from this fixed list only; the account is bound like any value.
    struct Queries
    {
        std::string next;
        std::string gap;
    };
    static const std::map<std::string_view, Queries> queries = [] {
        std::map<std::string_view, Queries> all;
        for (const char* t : {"templates", "programs", "clients", "keys", "ips"}) {
            std::string name = t;
            all[t] = Queries{"SELECT COALESCE(MAX(id), 0) + 1 FROM " + name + " WHERE account_id = ?1",
                             "SELECT CASE WHEN NOT EXISTS (SELECT 1 FROM " + name +
                                 " WHERE account_id = ?1 AND id = 1) THEN 1 "
                                 "ELSE (SELECT a.id + 1 FROM " +
                                 name +
                                 " a WHERE a.account_id = ?1 AND a.id >= 1 AND a.id < ?2 "
                                 "AND NOT EXISTS (SELECT 1 FROM " +
                                 name +
                                 " b WHERE b.account_id = ?1 AND b.id = a.id + 1) "
                                 "ORDER BY a.id LIMIT 1) END"};
        }
        return all;
    }();
    auto it = queries.find(table);
    if (it == queries.end())
        throw DatabaseError(std::string("no identifiers for table ") + table);
    // The identifier is taken once the caller's insert commits: until then, no other instance
    // may count the same one.
    lockAccount(accountId);
    {
        auto st = statement(it->second.next.c_str());
        st.bind(1, accountId);
        // A value past the 64-bit range comes back as a real number, not as an integer.
        if (st.step() && st.isInteger(0) && st.integer(0) <= kMaxIdentifier)
            return st.integer(0);
    }
    auto gap = statement(it->second.gap.c_str());
    gap.bindAll(accountId, kMaxIdentifier);
    if (gap.step() && !gap.isNull(0) && gap.integer(0) <= kMaxIdentifier)
        return gap.integer(0);
    throw DatabaseError(std::string("no free identifier in ") + table);
}

Database::Transaction::Transaction(Database& db, bool readOnly) : m_session(db.session())
{
    if (readOnly)
        m_session.connection->beginReading();
    else
        m_session.connection->begin();
}

Database::Transaction::~Transaction()
{
    if (!m_done) {
        try {
            m_session.connection->rollback();
        } catch (...) {
        }
    }
}

void Database::Transaction::commit()
{
    m_session.connection->commit();
    m_done = true;
}

} // namespace nolt
