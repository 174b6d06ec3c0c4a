#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace nolt::test {

class TestCertificate;

// A scripted Nolt server on 127.0.0.1 (port chosen by the system). It records every exchange (method, raw
// target, body) in order and answers each command from its script, in the GET form or as a POST, and
// batches item by item from the same script. Handlers never assert; tests read the record.
class FakeServer final
{
public:
    struct Reply
    {
        enum class Kind
        {
            Body,
            Close,
            Empty,
            Http500,
            Stall,   // accepts the request and never answers
            Delayed, // answers body after delayMs, or as soon as release() is called
            Drip,    // an endless answer of one byte a second
            Redirect // 302 to the address in body
        };
        Kind kind = Kind::Body;
        QByteArray body;
        int delayMs = 0;

        static Reply text(QByteArray body) { return {Kind::Body, std::move(body)}; }
        static Reply close() { return {Kind::Close, {}}; }
        static Reply empty() { return {Kind::Empty, {}}; }
        static Reply http500() { return {Kind::Http500, {}}; }
        static Reply stall() { return {Kind::Stall, {}}; }
        static Reply delayed(QByteArray body, int ms) { return {Kind::Delayed, std::move(body), ms}; }
        // Held until release(): the test decides when the answer comes, not the clock.
        static Reply held(QByteArray body) { return delayed(std::move(body), 60000); }
        static Reply drip() { return {Kind::Drip, {}}; }
        // After delayMs, or as soon as release() is called, as a delayed answer.
        static Reply redirect(QByteArray location, int delayMs = 0)
        {
            return {Kind::Redirect, std::move(location), delayMs};
        }
    };

    FakeServer();
    // HTTPS with the given certificate, which setCertificate() can swap on the same port.
    explicit FakeServer(const TestCertificate& certificate);
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    // "http://127.0.0.1:PORT/NoltSystem/index.php?access=yes" (https for a TLS server)
    QString url() const;
    QString base() const; // "http://127.0.0.1:PORT"
    void setCertificate(const TestCertificate& certificate);
    // Lets every held or delayed reply that is waiting answer now, or the next one if none is waiting yet;
    // later ones wait again.
    void release();
    int port() const { return m_port; }

    // Replies to a command are taken from its queue in order; the last one stays for later requests.
    void on(const QString& command, Reply reply);
    void on(const QString& command, const QByteArray& body) { on(command, Reply::text(body)); }
    void queue(const QString& command, Reply reply);
    // The reply for commands without a script (default: "no").
    void otherwise(Reply reply);

    // Announces protocol 2 in every "getServerDetails" answer ("protocol=2" at the end of its [SERVER]
    // group), as our own server does.
    void advertiseProtocol(int protocol);
    int advertisedProtocol() const;
    // With protocol 2, names these commands as those its batches carry ("batchCommands=a,b" after
    // "protocol=2"); by default it names none, as a server that announces only protocol 2.
    void advertiseBatchCommands(const QStringList& commands);
    QStringList advertisedBatchCommands() const;

    struct Exchange
    {
        std::string method; // "GET" or "POST"
        std::string target; // raw, "/NoltSystem/index.php?access=yes..."
        std::string body;
        std::string contentType;
        std::string userAgent;
    };
    std::vector<Exchange> exchanges() const;
    // "METHOD target" per exchange: what a proxy's access log would hold.
    std::vector<std::string> requestLines() const;
    // Raw targets ("/NoltSystem/index.php?access=yes&...") in arrival order.
    std::vector<std::string> targets() const;
    // The commands the server was asked to run, each as the GET form would have read after the fixed prefix
    // up to and including "access=yes": "&command=verb&...". The same for both forms: a POST body follows
    // its target after a "&", each item of a batch counts as its own command, followed by the batch's
    // credentials, and a write's request identifier is left out (requestIds() has it).
    std::vector<std::string> requests() const;
    // Per command of requests(), its request identifier ("" for none); per batch, the batch's own.
    std::vector<std::string> requestIds() const;
    std::vector<std::string> batchIds() const;
    std::vector<std::string> requestsOf(const QString& command) const;
    // Per exchange, the commands it carried as the forms the console built (a batch's items in order,
    // otherwise the one command), credentials and request identifiers left out.
    std::vector<std::vector<std::string>> commandsPerExchange() const;
    // How many commands (not exchanges) came.
    size_t count() const;
    void clear();

    // Stops answering stalled requests and shuts down (also done by the destructor).
    void stop();

private:
    void start();
    static std::string commandOf(const std::string& target);
    static std::string commandOfExchange(const Exchange& exchange);
    std::vector<std::pair<std::string, std::string>> commandsWithIds() const;
    Reply replyFor(const std::string& command);
    // Waits delayMs, or until release().
    void hold(int delayMs);
    Reply batchReply(const std::string& body);

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_stopping = false;
    unsigned m_releases = 0;
    int m_held = 0;
    bool m_releaseNext = false;
    bool m_tls = false;
    std::unique_ptr<TestCertificate> m_certificate;
    std::vector<Exchange> m_exchanges;
    int m_protocol = 1;
    QStringList m_batchCommands;
    std::map<std::string, std::deque<Reply>> m_script;
    Reply m_otherwise = Reply::text("no");
};

} // namespace nolt::test
