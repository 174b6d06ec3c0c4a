#include "storage/database.h"
#include "storage/database_engine.h"

#include <sqlite3.h>

namespace nolt::engine {
namespace {

class SqliteCursor final : public Cursor
{
public:
    explicit SqliteCursor(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    ~SqliteCursor() override { sqlite3_finalize(m_stmt); }

    void bindInteger(int index, std::int64_t value) override { sqlite3_bind_int64(m_stmt, index, value); }
    void bindText(int index, std::string_view value) override
    {
        // SQLITE_TRANSIENT: the caller's buffer may be gone before the statement runs.
        sqlite3_bind_text(m_stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    }
    bool step(bool& constraintFailed) override
    {
        int result = sqlite3_step(m_stmt);
        if (result == SQLITE_ROW)
            return true;
        if (result == SQLITE_DONE)
            return false;
        if ((result & 0xff) == SQLITE_CONSTRAINT) {
            constraintFailed = true;
            return false;
        }
        throw DatabaseError(sqlite3_errmsg(sqlite3_db_handle(m_stmt)), (result & 0xff) == SQLITE_BUSY);
    }
    std::int64_t integer(int column) const override { return sqlite3_column_int64(m_stmt, column); }
    bool isInteger(int column) const override
    {
        return sqlite3_column_type(m_stmt, column) == SQLITE_INTEGER;
    }
    bool isNull(int column) const override { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
    std::string_view view(int column) const override
    {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        int size = sqlite3_column_bytes(m_stmt, column);
        return data ? std::string_view(data, static_cast<std::size_t>(size)) : std::string_view();
    }
    void reset() override
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }

private:
    sqlite3_stmt* m_stmt;
};

class SqliteConnection final : public Connection
{
public:
    SqliteConnection(const std::string& path, bool reader)
    {
        // Counting every allocation for statistics nobody reads takes a lock that all connections of
        // the process share. Settable only before SQLite starts: a process that used it before keeps
        // its counts, and the call is refused harmlessly.
        static const bool uncounted = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
        (void)uncounted;
        int flags = SQLITE_OPEN_READWRITE | (reader ? 0 : SQLITE_OPEN_CREATE) | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
            std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
            sqlite3_close(m_db);
            m_db = nullptr;
            throw DatabaseError("cannot open database " + path + ": " + message);
        }
        if (reader) {
            // The writer made the file WAL: a reader then waits for nothing, and its caller (a thread
            // that must not wait) hands a rare busy moment to the workers instead.
            exec("PRAGMA query_only=ON");
        } else {
            sqlite3_busy_timeout(m_db, 5000);
            exec("PRAGMA journal_mode=WAL");
            // A "yes" promises that the write is kept: each commit reaches the disk before the answer
            // goes out. Key checks share their commits (WriteGroup) to keep this cheap.
            exec("PRAGMA synchronous=FULL");
            exec("PRAGMA foreign_keys=ON");
        }
        m_begin = prepareRaw("BEGIN IMMEDIATE");
        m_beginReading = prepareRaw("BEGIN");
        m_commit = prepareRaw("COMMIT");
        m_rollback = prepareRaw("ROLLBACK");
    }
    ~SqliteConnection() override
    {
        sqlite3_finalize(m_begin);
        sqlite3_finalize(m_beginReading);
        sqlite3_finalize(m_commit);
        sqlite3_finalize(m_rollback);
        sqlite3_close(m_db);
    }

    bool isPostgres() const override { return false; }

    std::unique_ptr<Cursor> prepare(const char* sql) override
    {
        return std::make_unique<SqliteCursor>(prepareRaw(sql));
    }

    void exec(const char* sql) override
    {
        char* error = nullptr;
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            std::string message = error ? error : "unknown error";
            sqlite3_free(error);
            throw DatabaseError(message);
        }
    }

    std::int64_t changes() const override { return sqlite3_changes64(m_db); }

    bool hasTable(const char* table) override
    {
        return has("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", table, nullptr);
    }
    bool hasColumn(const char* table, const char* column) override
    {
        return has("SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2", table, column);
    }

    // BEGIN IMMEDIATE: the write lock from the start, so two transactions never both read and
    // then find they cannot write.
    void begin() override { run(m_begin); }
    // Deferred: a reader takes no write lock, and so never waits for a writer.
    void beginReading() override { run(m_beginReading); }
    void commit() override { run(m_commit); }
    void rollback() override { run(m_rollback); }
    void lock(std::int64_t) override {}

private:
    sqlite3_stmt* prepareRaw(const char* sql)
    {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
            throw DatabaseError(std::string(sqlite3_errmsg(m_db)) + " in: " + sql);
        return stmt;
    }
    void run(sqlite3_stmt* stmt)
    {
        int result = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        if (result != SQLITE_DONE)
            throw DatabaseError(sqlite3_errmsg(m_db), (result & 0xff) == SQLITE_BUSY);
    }
    bool has(const char* sql, const char* first, const char* second)
    {
        SqliteCursor cursor(prepareRaw(sql));
        cursor.bindText(1, first);
        if (second)
            cursor.bindText(2, second);
        bool constraint = false;
        return cursor.step(constraint);
    }

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_begin = nullptr;
    sqlite3_stmt* m_beginReading = nullptr;
    sqlite3_stmt* m_commit = nullptr;
    sqlite3_stmt* m_rollback = nullptr;
};

} // namespace

std::unique_ptr<Connection> openSqlite(const std::string& path)
{
    return std::make_unique<SqliteConnection>(path, false);
}

std::unique_ptr<Connection> openSqliteReader(const std::string& path)
{
    return std::make_unique<SqliteConnection>(path, true);
}

} // namespace nolt::engine
