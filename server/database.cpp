/*
 * A thin layer over one SQLite connection. Database opens the file, sets WAL journaling, full sync
 * and foreign keys, and creates or extends the schema. statement() prepares each SQL text once and
 * keeps the handle in a cache; a Statement borrows that handle and resets it when destroyed, so
 * the next user of the same SQL starts fresh. nextId hands out per-account identifiers.
 * Transaction wraps BEGIN IMMEDIATE and rolls back unless commit() ran. copy writes a standalone
 * snapshot of a database file.
 */
#include "database.h"

#include <cstdio>
#include <cstring>

namespace nolt {
namespace {

// Identifiers are scoped to an account (composite keys) so that a restore keeps the
// backup's numbers. The foreign keys carry the program and user identifiers along, so
// the database itself refuses a key whose user belongs to another program, or an IP
// record that names a key of another user.
constexpr const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS accounts (
  id INTEGER PRIMARY KEY,
  username TEXT NOT NULL UNIQUE,
  pass_hash TEXT NOT NULL,
  created INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS templates (
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  id INTEGER NOT NULL,
  name TEXT NOT NULL,
  body TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (account_id, id),
  UNIQUE (account_id, name)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS programs (
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  id INTEGER NOT NULL,
  name TEXT NOT NULL,
  ban TEXT NOT NULL DEFAULT 'No',
  PRIMARY KEY (account_id, id),
  UNIQUE (account_id, name)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS clients (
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
CREATE TABLE IF NOT EXISTS keys (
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
CREATE INDEX IF NOT EXISTS keys_by_client ON keys(account_id, client_id);
CREATE TABLE IF NOT EXISTS ips (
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
  PRIMARY KEY (account_id, id),
  UNIQUE (account_id, key_id, ip_address, win_username),
  FOREIGN KEY (account_id, key_id, client_id, program_id)
    REFERENCES keys(account_id, id, client_id, program_id) ON DELETE CASCADE
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS ips_by_program_ip ON ips(account_id, program_id, ip_address);
CREATE INDEX IF NOT EXISTS ips_by_program_win ON ips(account_id, program_id, win_username);
)SQL";

} // namespace

// The handle is only reset and never finalized, because Database owns it in its cache and
// finalizes it in its destructor.
Statement::~Statement()
{
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

Statement& Statement::bind(int index, std::int64_t value)
{
    // Indexes are 1-based, matching ?1, ?2 in the SQL. Returning *this lets calls be chained.
    sqlite3_bind_int64(m_stmt, index, value);
    return *this;
}

Statement& Statement::bind(int index, std::string_view value)
{
    // SQLITE_TRANSIENT: the caller's buffer may be gone before the statement runs.
    sqlite3_bind_text(m_stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    return *this;
}

bool Statement::step()
{
    // The low byte of an extended result code is its primary code. A constraint violation
    // therefore reads as false instead of throwing, and every other error throws with the
    // connection's message.
    m_lastResult = sqlite3_step(m_stmt);
    if (m_lastResult == SQLITE_ROW)
        return true;
    if (m_lastResult == SQLITE_DONE)
        return false;
    if ((m_lastResult & 0xff) == SQLITE_CONSTRAINT)
        return false;
    throw DatabaseError(sqlite3_errmsg(sqlite3_db_handle(m_stmt)));
}

// Runs to completion and discards any rows. It returns false only for a constraint violation;
// addTemplate, for instance, maps that to exists().
bool Statement::execute()
{
    while (step()) {
    }
    return (m_lastResult & 0xff) != SQLITE_CONSTRAINT;
}

std::int64_t Statement::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

std::string_view Statement::view(int column) const
{
    // sqlite3_column_text is called before sqlite3_column_bytes so that the byte count matches the
    // converted text. The view points into SQLite's buffer and lasts only until the statement is
    // stepped or reset. A NULL value gives an empty view.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    int size = sqlite3_column_bytes(m_stmt, column);
    return data ? std::string_view(data, static_cast<std::size_t>(size)) : std::string_view();
}

bool Statement::isInteger(int column) const
{
    // This tests the storage type of the value in the current row, not its declared column type.
    return sqlite3_column_type(m_stmt, column) == SQLITE_INTEGER;
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

std::optional<std::int64_t> Statement::firstInteger()
{
    // Only the first row counts; any later rows stay unread until the Statement is destroyed.
    if (!step())
        return std::nullopt;
    return integer(0);
}

std::string Statement::text(int column) const
{
    // The text is copied, unlike view(), so it outlives the next step.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    int size = sqlite3_column_bytes(m_stmt, column);
    return data ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

Database::Database(const std::string& path)
{
    // NOMUTEX means SQLite does no locking of its own for this connection, so only one thread at a
    // time may use it.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        // A failed open may still leave a handle that carries the message and must be closed; a
        // null handle means allocation failed.
        std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw DatabaseError("cannot open database " + path + ": " + message);
    }
    // Waits up to 5000 ms for another writer's lock before failing with SQLITE_BUSY.
    sqlite3_busy_timeout(m_db, 5000);
    exec("PRAGMA journal_mode=WAL");
    // A "yes" promises that the write is kept: each commit reaches the disk before the answer
    // goes out. Key checks share their commits (WriteGroup) to keep this cheap.
    exec("PRAGMA synchronous=FULL");
    // Foreign keys are a per-connection setting in SQLite. Without this, the schema's ON DELETE
    // CASCADE clauses and composite references would not be enforced.
    exec("PRAGMA foreign_keys=ON");
    createSchema();
}

void Database::copy(const std::string& source, const std::string& target)
{
    sqlite3* from = nullptr;
    sqlite3* to = nullptr;
    std::string temporary = target + ".part";
    // sqlite3_close accepts a null handle, so fail can run at any stage. It also removes the
    // partial file before throwing.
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
    // Clears any ".part" left by an earlier failed copy, so the backup starts from an empty file.
    std::remove(temporary.c_str());
    if (sqlite3_open_v2(temporary.c_str(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK)
        fail(to, "cannot create " + temporary);
    // One step copies everything within one read transaction: a consistent picture, and in WAL
    // mode the serving process goes on writing meanwhile.
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup)
        fail(to, "cannot copy " + source);
    // With -1, all pages are copied in a single step.
    int rc = sqlite3_backup_step(backup, -1);
    // The backup object is released whatever happened; the step's result alone decides whether the
    // copy is treated as failed.
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE)
        fail(to, "cannot copy " + source);
    // The copy stands alone: no write-ahead log beside it.
    if (sqlite3_exec(to, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(to, "cannot finish " + temporary);
    sqlite3_close(from);
    from = nullptr;
    // The close result is checked because the copy only takes the target name after it closes
    // cleanly.
    if (sqlite3_close(to) != SQLITE_OK)
        fail(to, "cannot finish " + temporary);
    to = nullptr;
    // Only a whole copy takes the name, so a copy that failed halfway never passes for a good one.
    if (std::rename(temporary.c_str(), target.c_str()) != 0)
        fail(nullptr, "cannot rename " + temporary + " to " + target);
}

Database::~Database()
{
    // Every cached statement must be finalized first; otherwise sqlite3_close returns SQLITE_BUSY
    // and leaves the connection open.
    for (auto& [sql, stmt] : m_cache)
        sqlite3_finalize(stmt);
    sqlite3_close(m_db);
}

void Database::createSchema()
{
    exec(kSchema);
    // Columns that later versions added to tables an older server may have created.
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
         }) {
        auto present = statement("SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
        if (!present.bindAll(added.table, added.column).step())
            exec(added.sql);
    }
}

void Database::exec(const char* sql)
{
    char* error = nullptr;
    // sqlite3_exec runs every statement in the text, which lets kSchema pass as one string. The
    // error message belongs to SQLite and is freed before the throw.
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw DatabaseError(message);
    }
}

Statement Database::statement(const char* sql)
{
    // The cache is keyed by SQL text, so each distinct query is prepared only once.
    // SQLITE_PREPARE_PERSISTENT marks the statement as long-lived.
    auto it = m_cache.find(std::string_view(sql));
    if (it == m_cache.end()) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
            throw DatabaseError(std::string(sqlite3_errmsg(m_db)) + " in: " + sql);
        it = m_cache.emplace(sql, stmt).first;
    }
    return Statement(it->second);
}

std::int64_t Database::changes() const
{
    // Counts the rows changed by the latest INSERT, UPDATE or DELETE on this connection, so
    // callers read it right after their execute().
    return sqlite3_changes64(m_db);
}

std::int64_t Database::nextId(const char* table, std::int64_t accountId)
{
    // Table names come from this fixed list only; the account is bound like any value.
    struct Queries
    {
        std::string next;
        std::string gap;
    };
    // Built once on first use. Because the map is static, the strings it holds stay alive and
    // their c_str() can be passed to statement().
    static const std::map<std::string_view, Queries> queries = [] {
        std::map<std::string_view, Queries> all;
        for (const char* t : {"templates", "programs", "clients", "keys", "ips"}) {
            std::string name = t;
            // next gives MAX(id)+1: ids 1, 2, 5 give 6, and an empty table gives 1. gap gives 1
            // when id 1 is free. Otherwise it gives the smallest a+1 that is free with a below the
            // limit: ids 1, 2, 5 give 3.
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
    // Only the five listed tables are accepted; any other name throws.
    if (it == queries.end())
        throw DatabaseError(std::string("no identifiers for table ") + table);
    {
        auto st = statement(it->second.next.c_str());
        st.bind(1, accountId);
        // A value past the 64-bit range comes back as a real number, not as an integer.
        if (st.step() && st.isInteger(0) && st.integer(0) <= kMaxIdentifier)
            return st.integer(0);
    }
    auto gap = statement(it->second.gap.c_str());
    gap.bindAll(accountId, kMaxIdentifier);
    // A NULL result means every id up to kMaxIdentifier is taken.
    if (gap.step() && !gap.isNull(0) && gap.integer(0) <= kMaxIdentifier)
        return gap.integer(0);
    throw DatabaseError(std::string("no free identifier in ") + table);
}

Database::Transaction::Transaction(Database& db) : m_db(db)
{
    // IMMEDIATE takes the write lock at BEGIN. Competing writers therefore wait, under the busy
    // timeout, at the start rather than failing midway when a read lock would need upgrading.
    m_db.statement("BEGIN IMMEDIATE").execute();
}

Database::Transaction::~Transaction()
{
    // Errors during rollback are swallowed because a destructor may run while a DatabaseError is
    // unwinding, and throwing then would terminate the program.
    if (!m_done) {
        try {
            m_db.statement("ROLLBACK").execute();
        } catch (...) {
        }
    }
}

void Database::Transaction::commit()
{
    m_db.statement("COMMIT").execute();
    // m_done is set only after COMMIT succeeds; if COMMIT throws, the destructor still rolls back.
    m_done = true;
}

} // namespace nolt
