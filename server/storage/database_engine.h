#pragma once

// What Database asks of a storage engine. Only database*.cpp see this: handlers speak the
// facade in database.h, whatever engine is underneath.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace nolt::engine {

// One prepared statement of an engine, reused from the statement cache.
class Cursor
{
public:
    virtual ~Cursor() = default;
    virtual void bindInteger(int index, std::int64_t value) = 0;
    virtual void bindText(int index, std::string_view value) = 0;
    // true while a row is available; constraintFailed tells a refused write from the end.
    virtual bool step(bool& constraintFailed) = 0;
    virtual std::int64_t integer(int column) const = 0;
    virtual bool isInteger(int column) const = 0;
    virtual bool isNull(int column) const = 0;
    virtual std::string_view view(int column) const = 0;
    // Ready for the next use: no result, no bindings.
    virtual void reset() = 0;
};

class Connection
{
public:
    virtual ~Connection() = default;
    virtual bool isPostgres() const = 0;
    virtual std::unique_ptr<Cursor> prepare(const char* sql) = 0;
    // One or more statements without values.
    virtual void exec(const char* sql) = 0;
    virtual std::int64_t changes() const = 0;
    virtual bool hasTable(const char* table) = 0;
    virtual bool hasColumn(const char* table, const char* column) = 0;

    virtual void begin() = 0;
    // A transaction that only reads.
    virtual void beginReading() { begin(); }
    virtual void commit() = 0;
    virtual void rollback() = 0;
    // Within a transaction: serialises it with every other transaction, of any instance on the
    // same database, that takes the same key, until it ends. A no-op where a transaction already
    // has the database to itself.
    virtual void lock(std::int64_t key) = 0;
};

std::unique_ptr<Connection> openSqlite(const std::string& path);
// A second connection to an SQLite file that a writing connection of this process opened: it only
// reads, and never waits for a lock (a busy database throws at once, retryable).
std::unique_ptr<Connection> openSqliteReader(const std::string& path);
std::unique_ptr<Connection> openPostgres(const std::string& url);

} // namespace nolt::engine
