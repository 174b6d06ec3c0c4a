#include "storage/database.h"
#include "storage/database_engine.h"

#include <libpq-fe.h>

#include <cctype>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

namespace nolt::engine {
namespace {

// Deadlocks and serialisation failures: the transaction lost a race, not a fault of its own.
bool retryable(const char* state)
{
    return state && (std::string_view(state) == "40P01" || std::string_view(state) == "40001");
}

// Only the primary message: the detail lines of a refused write quote the values of the row,
// and error messages end up in the log, where record texts never go.
std::string errorOf(const PGresult* result, PGconn* conn)
{
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    std::string message = primary ? primary : PQerrorMessage(conn);
    while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back())))
        message.pop_back();
    return message.empty() ? std::string("lost the connection to the database") : message;
}

// "?N" as SQLite writes a numbered parameter becomes "$N"; quoted text is left alone.
std::string numberedParameters(std::string_view sql)
{
    std::string out;
    out.reserve(sql.size());
    char quote = 0;
    for (char c : sql) {
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '?') {
            c = '$';
        }
        out.push_back(c);
    }
    return out;
}

std::string firstWord(std::string_view sql)
{
    std::size_t start = 0;
    while (start < sql.size() && std::isspace(static_cast<unsigned char>(sql[start])))
        ++start;
    std::string word;
    for (std::size_t i = start; i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i])); ++i)
        word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i]))));
    return word;
}

// Keys of advisory locks are two numbers: this one marks them as the server's, so they never meet
// another program's locks on a shared database.
constexpr int kLockClass = 0x4e6f6c74;

class PostgresConnection;

class PostgresCursor final : public Cursor
{
public:
    PostgresCursor(PostgresConnection& connection, const char* sql, int number);
    ~PostgresCursor() override { clear(); }

    void bindInteger(int index, std::int64_t value) override { set(index, std::to_string(value)); }
    void bindText(int index, std::string_view value) override { set(index, std::string(value)); }
    bool step(bool& constraintFailed) override;
    std::int64_t integer(int column) const override
    {
        return std::strtoll(PQgetvalue(m_result, m_row, column), nullptr, 10);
    }
    bool isInteger(int column) const override
    {
        Oid type = PQftype(m_result, column);
        return !isNull(column) && (type == 20 || type == 21 || type == 23); // int8, int2, int4
    }
    bool isNull(int column) const override { return PQgetisnull(m_result, m_row, column) != 0; }
    std::string_view view(int column) const override
    {
        return std::string_view(PQgetvalue(m_result, m_row, column),
                                static_cast<std::size_t>(PQgetlength(m_result, m_row, column)));
    }
    void reset() override
    {
        clear();
        m_values.clear();
        m_bound.clear();
    }

private:
    void set(int index, std::string value)
    {
        if (index < 1)
            return;
        auto slot = static_cast<std::size_t>(index);
        if (m_values.size() < slot) {
            m_values.resize(slot);
            m_bound.resize(slot, false);
        }
        m_values[slot - 1] = std::move(value);
        m_bound[slot - 1] = true;
    }
    void clear()
    {
        PQclear(m_result);
        m_result = nullptr;
        m_row = -1;
        m_rows = 0;
    }
    bool run(bool& constraintFailed);

    PostgresConnection& m_connection;
    std::string m_sql;
    std::string m_name;
    bool m_utility; // not preparable (SAVEPOINT, BEGIN ...): sent as it is, without values
    bool m_write;
    std::uint64_t m_preparedIn = 0;
    std::vector<std::string> m_values;
    std::vector<bool> m_bound;
    PGresult* m_result = nullptr;
    int m_row = -1;
    int m_rows = 0;
};

class PostgresConnection final : public Connection
{
public:
    explicit PostgresConnection(const std::string& url) : m_url(url)
    {
        connect();
        if (PQstatus(m_conn) != CONNECTION_OK) {
            std::string message = errorOf(nullptr, m_conn);
            PQfinish(m_conn);
            throw DatabaseError("cannot open database " + describeDatabase(url) + ": " + message);
        }
    }
    ~PostgresConnection() override { PQfinish(m_conn); }

    bool isPostgres() const override { return true; }
    std::unique_ptr<Cursor> prepare(const char* sql) override
    {
        return std::make_unique<PostgresCursor>(*this, sql, ++m_statements);
    }

    void exec(const char* sql) override
    {
        startPending("");
        ensureOpen();
        PGresult* result = PQexec(m_conn, sql);
        if (lostBetweenTransactions(result)) {
            PQclear(result);
            ensureOpen();
            result = PQexec(m_conn, sql);
        }
        check(result);
        PQclear(result);
    }

    // The session ended while none of our transactions was open (the database server restarted,
    // or dropped an idle connection): nothing was done, and the statement may run again on a new one.
    bool lostBetweenTransactions(const PGresult* result) const
    {
        ExecStatusType status = PQresultStatus(result);
        return status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && !m_transaction &&
               PQstatus(m_conn) == CONNECTION_BAD;
    }

    std::int64_t changes() const override { return m_changes; }
    void setChanges(std::int64_t changes) { m_changes = changes; }

    bool hasTable(const char* table) override
    {
        const char* values[] = {table};
        return single("SELECT 1 WHERE to_regclass($1) IS NOT NULL", 1, values);
    }
    bool hasColumn(const char* table, const char* column) override
    {
        const char* values[] = {table, column};
        return single("SELECT 1 FROM information_schema.columns WHERE table_schema = current_schema() "
                      "AND table_name = $1 AND column_name = $2",
                      2, values);
    }

    // Read committed: every statement sees what others committed before it, and the account's lock
    // orders the transactions that count. BEGIN waits for the first statement, so that it and the
    // account's lock share one round trip to the database.
    void begin() override
    {
        m_locked.clear();
        m_beginPending = true;
        m_transaction = true;
    }
    void commit() override
    {
        m_locked.clear();
        m_transaction = false;
        if (std::exchange(m_beginPending, false))
            return; // nothing ran
        PGresult* result = PQexec(m_conn, "COMMIT");
        check(result);
        // A transaction that failed on the way answers its COMMIT with a ROLLBACK.
        bool committed = std::string_view(PQcmdStatus(result)) == "COMMIT";
        PQclear(result);
        if (!committed)
            throw DatabaseError("the transaction was rolled back");
    }
    void rollback() override
    {
        m_locked.clear();
        m_transaction = false;
        if (!std::exchange(m_beginPending, false) && PQstatus(m_conn) == CONNECTION_OK)
            exec("ROLLBACK");
    }
    void lock(std::int64_t key) override
    {
        if (!m_transaction || !m_locked.insert(key).second)
            return;
        // Whole numbers only, from the server itself: nothing from a request is spliced here.
        std::string sql = "SELECT pg_advisory_xact_lock(" + std::to_string(kLockClass) + ", " +
                          std::to_string(key % 2147483648) + ")";
        if (m_beginPending)
            startPending("; " + sql);
        else
            exec(sql.c_str());
    }

    // Sends the BEGIN that begin() left for the first statement. Until it has gone, a lost session
    // may still be replaced: nothing of the transaction was done on it.
    void startPending(const std::string& more)
    {
        if (!m_beginPending)
            return;
        m_beginPending = false;
        m_transaction = false;
        exec(("BEGIN" + more).c_str());
        m_transaction = true;
    }

    PGconn* handle() { return m_conn; }
    std::uint64_t session() const { return m_session; }
    bool inTransaction() const
    {
        PGTransactionStatusType status = PQtransactionStatus(m_conn);
        return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
    }

    // After a restart of the database server, or a network fault, the next statement outside a
    // transaction opens a new session (whose prepared statements start afresh).
    void ensureOpen()
    {
        if (PQstatus(m_conn) == CONNECTION_OK)
            return;
        // Within a transaction a new session would run the rest of it on its own, committed
        // piecemeal: the transaction fails instead, and the next one starts on a new session.
        if (m_transaction)
            throw DatabaseError("lost the connection to the database");
        PQreset(m_conn);
        if (PQstatus(m_conn) != CONNECTION_OK)
            throw DatabaseError("cannot reach the database: " + errorOf(nullptr, m_conn));
        setUp();
    }

    void check(PGresult* result)
    {
        ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            return;
        std::string message = errorOf(result, m_conn);
        bool again = retryable(PQresultErrorField(result, PG_DIAG_SQLSTATE));
        PQclear(result);
        throw DatabaseError(message, again);
    }

private:
    void connect()
    {
        m_conn = PQconnectdb(m_url.c_str());
        if (PQstatus(m_conn) == CONNECTION_OK)
            setUp();
    }
    void setUp()
    {
        ++m_session;
        PQsetNoticeProcessor(
            m_conn, [](void*, const char*) {}, nullptr);
        PQsetClientEncoding(m_conn, "UTF8");
        // A "yes" is on disk before it leaves, as with SQLite, whatever the cluster's default.
        exec("SET synchronous_commit = on");
    }
    bool single(const char* sql, int count, const char* const* values)
    {
        startPending("");
        ensureOpen();
        PGresult* result = PQexecParams(m_conn, sql, count, nullptr, values, nullptr, nullptr, 0);
        check(result);
        bool found = PQntuples(result) > 0;
        PQclear(result);
        return found;
    }

    std::string m_url;
    PGconn* m_conn = nullptr;
    std::uint64_t m_session = 0;
    int m_statements = 0;
    std::int64_t m_changes = 0;
    std::set<std::int64_t> m_locked;
    bool m_transaction = false;
    bool m_beginPending = false;
};

PostgresCursor::PostgresCursor(PostgresConnection& connection, const char* sql, int number)
    : m_connection(connection), m_sql(numberedParameters(sql)), m_name("nolt_" + std::to_string(number))
{
    std::string word = firstWord(sql);
    m_write = word == "INSERT" || word == "UPDATE" || word == "DELETE";
    m_utility = !m_write && word != "SELECT" && word != "WITH" && word != "VALUES";
}

bool PostgresCursor::step(bool& constraintFailed)
{
    if (!m_result && m_row < 0) {
        if (!run(constraintFailed))
            return false;
    }
    if (!m_result)
        return false;
    return ++m_row < m_rows;
}

bool PostgresCursor::run(bool& constraintFailed)
{
    m_row = 0; // ran: a further step() does not run it again
    PGconn* conn = m_connection.handle();
    m_connection.startPending("");
    // SQLite refuses one statement and goes on with the transaction; PostgreSQL fails the whole
    // transaction. A savepoint keeps a refused write to itself, so "exists" means the same on both.
    const bool guarded = m_write && m_connection.inTransaction();
    PGresult* result = nullptr;
    for (int attempt = 0; attempt < 2; ++attempt) {
        PQclear(result);
        result = nullptr;
        m_connection.ensureOpen();
        if (!m_utility && m_preparedIn != m_connection.session()) {
            PGresult* prepared = PQprepare(conn, m_name.c_str(), m_sql.c_str(), 0, nullptr);
            if (attempt == 0 && m_connection.lostBetweenTransactions(prepared)) {
                PQclear(prepared);
                continue;
            }
            m_connection.check(prepared);
            PQclear(prepared);
            m_preparedIn = m_connection.session();
        }
        if (guarded)
            m_connection.exec("SAVEPOINT nolt_statement");
        if (m_utility) {
            result = PQexec(conn, m_sql.c_str());
        } else {
            std::vector<const char*> values(m_values.size());
            for (std::size_t i = 0; i < m_values.size(); ++i)
                values[i] = m_bound[i] ? m_values[i].c_str() : nullptr;
            result = PQexecPrepared(conn, m_name.c_str(), static_cast<int>(values.size()), values.data(),
                                    nullptr, nullptr, 0);
        }
        if (!m_connection.lostBetweenTransactions(result))
            break;
    }
    ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        if (status == PGRES_COMMAND_OK && m_write)
            m_connection.setChanges(std::strtoll(PQcmdTuples(result), nullptr, 10));
        if (guarded)
            m_connection.exec("RELEASE SAVEPOINT nolt_statement");
        m_result = result;
        m_rows = status == PGRES_TUPLES_OK ? PQntuples(result) : 0;
        m_row = -1;
        return true;
    }
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    bool constraint = state && std::string_view(state).substr(0, 2) == "23";
    if (guarded && constraint) {
        PQclear(result);
        m_connection.exec("ROLLBACK TO SAVEPOINT nolt_statement; RELEASE SAVEPOINT nolt_statement");
        m_connection.setChanges(0);
        constraintFailed = true;
        return false;
    }
    if (constraint && !m_connection.inTransaction()) {
        PQclear(result);
        m_connection.setChanges(0);
        constraintFailed = true;
        return false;
    }
    m_connection.check(result); // throws
    return false;
}

} // namespace

std::unique_ptr<Connection> openPostgres(const std::string& url)
{
    return std::make_unique<PostgresConnection>(url);
}

} // namespace nolt::engine
