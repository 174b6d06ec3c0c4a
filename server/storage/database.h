#pragma once

#include "storage/turn_lock.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nolt {

// Record identifiers run from 1 to here: what any console reads as a 32-bit number, and
// far enough from the 64-bit end that counting up can never overflow.
constexpr std::int64_t kMaxIdentifier = 2147483647;

// The place of a new IP record among its key's records (?1 account, ?3 key): after every
// one recorded before it.
#define NOLT_NEXT_SEEN "(SELECT COALESCE(MAX(seen), 0) + 1 FROM ips WHERE account_id = ?1 AND key_id = ?3)"

namespace engine {
class Connection;
class Cursor;
} // namespace engine

class DatabaseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    DatabaseError(const std::string& message, bool retryable)
        : std::runtime_error(message), m_retryable(retryable)
    {
    }
    // Two transactions of different instances met in a deadlock: running the whole transaction
    // again is expected to succeed.
    bool retryable() const { return m_retryable; }

private:
    bool m_retryable = false;
};

// "postgresql://..." (or "postgres://..."): a PostgreSQL database; anything else without a
// "scheme://" is an SQLite file. An unknown engine is refused rather than taken for a file name.
enum class DatabaseKind
{
    Sqlite,
    Postgres,
    Unknown
};
DatabaseKind databaseKind(std::string_view location);
// The location fit for a log line: a password written into it is hidden.
std::string describeDatabase(std::string_view location);

// A cached prepared statement. Values are only ever bound, never spliced into SQL text.
// The handle resets and clears its bindings when it goes out of scope, so a statement
// is ready for its next use whatever path the caller took.
class Statement final
{
public:
    explicit Statement(engine::Cursor* cursor) : m_cursor(cursor) {}
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, std::int64_t(value)); }
    Statement& bind(int index, std::string_view value);
    Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }

    template <typename... Values> Statement& bindAll(const Values&... values)
    {
        int index = 1;
        (bind(index++, values), ...);
        return *this;
    }

    // true while a row is available; throws on errors other than constraint failures.
    bool step();
    // Runs to completion; answers false when a UNIQUE/FOREIGN KEY constraint refused it.
    bool execute();

    std::int64_t integer(int column) const;
    bool isInteger(int column) const;
    bool isNull(int column) const;
    std::string text(int column) const;
    // The same text without a copy; valid until the next step or reset.
    std::string_view view(int column) const;
    // The first column of the first row, if there is a row: the answer of a look-up by name.
    std::optional<std::int64_t> firstInteger();

private:
    engine::Cursor* m_cursor;
    bool m_constraintFailed = false;
};

class Database final
{
    struct Session; // a connection and its prepared statements

public:
    // A file name (SQLite) or a postgresql:// address. Creates the schema, or brings an older
    // one up to date.
    explicit Database(const std::string& location);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // An online copy of the database at source, written to target, for the operator's
    // backups; the server that uses source may go on serving. Throws with the reason.
    static void copy(const std::string& source, const std::string& target);
    // Every record of source into target, identifiers kept: the move from one engine to the
    // other. target must hold no account yet. Answers the number of accounts copied.
    static std::int64_t copyRecords(Database& source, Database& target);

    bool isPostgres() const;
    // The schema version this server writes, and the one the open database has.
    static constexpr int kSchemaVersion = 6;
    int schemaVersion();

    // The connection of the calling thread: one for every request with SQLite (a quick read aside: see
    // Reading), one of a few with PostgreSQL (where the database server runs commands side by side and
    // the account's lock keeps them apart). Callers hold this lock for the whole command, and every
    // statement they run meanwhile goes through the same connection, so each command sees and leaves
    // a consistent account.
    TurnLock& mutex();

    Statement statement(const char* sql);
    void exec(const char* sql);
    std::int64_t changes() const;

    // Next free identifier of a table within one account: identifiers are per account
    // so a restore can bring back its own numbers without meeting another account's.
    // Past the highest one, or in the lowest gap once kMaxIdentifier is taken; throws when
    // every identifier is.
    std::int64_t nextId(const char* table, std::int64_t accountId);

    // Within a transaction: from here on, no other transaction that locks the same account runs
    // beside this one, on any instance that shares the database. Counting identifiers, machines
    // and places needs it once several servers write; SQLite's write transactions have the file
    // to themselves already.
    void lockAccount(std::int64_t accountId);

    // A connection of the calling thread's own for a short read where waiting is not allowed (a
    // request answered on an I/O thread): SQLite's readers never wait for its writer, so such a read
    // takes neither the database lock nor a turn behind a batch, a backup or a key check's commit. While
    // it lives, every statement of the thread on this database runs through it. False where none is
    // free or the engine has none (PostgreSQL, whose every read is a round trip; a database in memory).
    class Reading final
    {
    public:
        explicit Reading(Database& db);
        ~Reading();
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;
        explicit operator bool() const { return m_session != nullptr; }

    private:
        friend class Database;
        Database& m_db;
        Session* m_session = nullptr;
        Reading* m_outer = nullptr;
    };

    class Transaction final
    {
    public:
        // readOnly: a transaction that only reads, and so takes no write lock where the engine has one.
        explicit Transaction(Database& db, bool readOnly = false);
        ~Transaction();
        void commit();

    private:
        Session& m_session;
        bool m_done = false;
    };

private:
    void createSchema();
    void informPlanner();

    Session& session();

    std::vector<std::unique_ptr<Session>> m_sessions;
    // Opened when first asked for: one for each thread that answers at once (the HTTP front has two).
    static constexpr int kReaders = 2;
    std::vector<std::unique_ptr<Session>> m_readers;
    std::string m_readerPath;
};

} // namespace nolt
