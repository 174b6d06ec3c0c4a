#pragma once

#include "http/http_server.h"
#include "service/service.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nolt::test {

// Every log line the server wrote in this test process, in order. Whatever a test does,
// the run ends with a check that no line holds a password digest or a stored hash.
std::vector<std::string> capturedLog();
void clearCapturedLog();

// The suite runs once on SQLite and once on PostgreSQL: NOLT_TEST_POSTGRES names the socket
// directory of the test cluster (tests/server/postgres_cluster.sh) for the second run.
bool testingPostgres();
// A new, empty database for one test: an SQLite file in dir, or a PostgreSQL database of its own.
std::string newTestDatabase(const std::filesystem::path& dir, const std::string& name = "nolt");
// Ends every session on a PostgreSQL test database, as a restart of the database server would.
void endTestDatabaseSessions(const std::string& location);
// A PostgreSQL database made by newTestDatabase goes; an SQLite file goes with its directory.
void dropTestDatabase(const std::string& location);

// The real front's view of a service, as the program wires them.
inline HttpServer::Handler handlerOf(Service& service)
{
    return {[&service](const RequestInfo& request) { return service.handleTarget(request); },
            [&service](const RequestInfo& request) { return service.answerAtOnce(request); }};
}

// Percent-encodes as the console does: UTF-8 bytes, unreserved characters kept.
std::string enc(const std::string& value);

// Mails the service asked to send, kept in memory. As a relay (relay set), the service queues mails
// for it; it may refuse them (fail) or be out of reach (unreachable).
class RecordingMailer final : public Mailer
{
public:
    bool send(const Mail& mail) override { return deliver(mail).sent; }
    Delivery deliver(const Mail& mail) override
    {
        if (unreachable)
            return Delivery{false, false, "Couldn't connect to server"};
        if (fail)
            return Delivery{false, true, "RCPT failed: 550"};
        sent.push_back(mail);
        return Delivery{true, true, {}};
    }
    bool relays() const override { return relay; }
    void idle() override { ++idles; }
    std::vector<Mail> sent;
    bool fail = false;
    bool unreachable = false;
    bool relay = false;
    int idles = 0;
};

struct Plain
{
    // A decoded document: groups in order, each with its values in order.
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> groups;
    const std::vector<std::pair<std::string, std::string>>* group(const std::string& name) const;
    std::string value(const std::string& group, const std::string& key) const;
};
Plain parseDocument(const std::string& text);

// A service on a temporary database, driven through its request entry point exactly as
// the HTTP front drives it. Credentials are appended last, as the console does.
class Harness
{
public:
    explicit Harness(ServerConfig config = {});
    ~Harness();

    // query: "&command=yes&name=value..." already encoded
    std::string open(const std::string& query, const std::string& peer = "127.0.0.1");
    // The same as a protocol-2 console sends it: a form POST.
    std::string post(const std::string& query, const std::string& peer = "127.0.0.1");
    std::string as(const std::string& user, const std::string& password, const std::string& query);
    std::string call(const std::string& query) { return as(m_user, m_password, query); }

    // Registers and confirms the address with the link the server mailed (that mail is taken away).
    void registerUser(const std::string& user, const std::string& password);
    static std::string confirmationLink(const Mail& mail);
    // A GET of a link the server made, as a browser would send it.
    std::string followLink(const std::string& link);
    void login(const std::string& user, const std::string& password);

    // A small account: program "Alpha" with users "Ann" (key "K-ANN") and "Bob".
    void seed();

    const std::string& user() const { return m_user; }
    const std::string& password() const { return m_password; }
    Service& service() { return *m_service; }
    RecordingMailer& mailer() { return *m_mailer; }
    std::filesystem::path dir() const { return m_dir; }
    const std::string& database() const { return m_service->config().databasePath; }

    // The records of the account as its backup shows them, header date left out.
    std::string snapshot(const std::string& user, const std::string& password);
    std::string snapshot() { return snapshot(m_user, m_password); }

    static ServerConfig testConfig();
    // The settings of another server on this one's database, as a second instance would run.
    ServerConfig sameDatabase() const;

private:
    std::filesystem::path m_dir;
    std::string m_database;
    RecordingMailer* m_mailer;
    std::unique_ptr<Service> m_service;
    std::string m_user;
    std::string m_password;
};

} // namespace nolt::test
