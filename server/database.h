#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace nolt {

// Record identifiers run from 1 to here: what any console reads as a 32-bit number, and
// far enough from the 64-bit end that counting up can never overflow.
constexpr std::int64_t kMaxIdentifier = 2147483647;

// The place of a new IP record among its key's records (?1 account, ?3 key): after every
// one recorded before it.
#define NOLT_NEXT_SEEN "(SELECT COALESCE(MAX(seen), 0) + 1 FROM ips WHERE account_id = ?1 AND key_id = ?3)"

class DatabaseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A cached prepared statement. Values are only ever bound, never spliced into SQL text.
// The handle resets and clears its bindings when it goes out of scope, so a statement
// is ready for its next use whatever path the caller took.
class Statement final
{
public:
    explicit Statement(sqlite3_stmt* stmt) : m_stmt(stmt) {}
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
    sqlite3_stmt* m_stmt;
    int m_lastResult = SQLITE_OK;
};

class Database final
{
public:
    explicit Database(const std::string& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // An online copy of the database at source, written to target, for the operator's
    // backups; the server that uses source may go on serving. Throws with the reason.
    static void copy(const std::string& source, const std::string& target);

    // One connection serves every request; callers hold this lock for the whole command
    // so that each command sees and leaves a consistent account.
    std::mutex& mutex() { return m_mutex; }

    Statement statement(const char* sql);
    void exec(const char* sql);
    std::int64_t changes() const;

    // Next free identifier of a table within one account: identifiers are per account
    // so a restore can bring back its own numbers without meeting another account's.
    // Past the highest one, or in the lowest gap once kMaxIdentifier is taken; throws when
    // every identifier is.
    std::int64_t nextId(const char* table, std::int64_t accountId);

    class Transaction final
    {
    public:
        explicit Transaction(Database& db);
        ~Transaction();
        void commit();

    private:
        Database& m_db;
        bool m_done = false;
    };

private:
    void createSchema();

    sqlite3* m_db = nullptr;
    std::mutex m_mutex;
    std::map<std::string, sqlite3_stmt*, std::less<>> m_cache;
};

} // namespace nolt
