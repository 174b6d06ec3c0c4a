/*
 * Runs a scripted HTTP or HTTPS server on a loopback port for tests, on a background thread
 * started by the constructor. Each GET or POST to the one path is recorded as an Exchange under
 * m_mutex and answered with the reply its command pulls from m_script, or with m_otherwise. Batch
 * bodies are answered item by item from the same script. Delayed, held and redirect replies wait
 * in hold(), which release() or stop() can cut short. The query methods rebuild per-command views
 * from the recorded exchanges.
 */
#include "fake_server.h"

#include "test_certificate.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <chrono>
#include <cstdlib>
#include <optional>

namespace nolt::test {

namespace {
const std::string kPath = "/NoltSystem/index.php";
const std::string kPrefix = kPath + "?access=yes";

// name=value pairs of a form, values decoded.
std::vector<std::pair<std::string, std::string>> formPairs(const std::string& form)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t start = 0;
    while (start <= form.size()) {
        const size_t end = std::min(form.find('&', start), form.size());
        const std::string pair = form.substr(start, end - start);
        const size_t eq = pair.find('=');
        if (!pair.empty())
            pairs.emplace_back(pair.substr(0, eq), eq == std::string::npos
                                                       ? std::string()
                                                       : QByteArray::fromPercentEncoding(
                                                             QByteArray::fromStdString(pair.substr(eq + 1)))
                                                             .toStdString());
        start = end + 1;
    }
    return pairs;
}

bool isBatch(const std::string& body)
{
    // Only a body whose first parameter is "batch" counts, not one that has "batch=" somewhere
    // later.
    return body.rfind("batch=", 0) == 0;
}

// A batch's items as their forms, in order.
std::vector<std::string> batchItems(const std::string& body)
{
    std::map<std::string, std::string> values;
    for (auto& [name, value] : formPairs(body))
        values.emplace(name, value);
    std::vector<std::string> items;
    const int count = std::atoi(values["items"].c_str());
    for (int i = 1; i <= count; ++i)
        items.push_back(values["item" + std::to_string(i)]);
    return items;
}

// A form without its request identifier, and the identifier ("" when it has none).
std::pair<std::string, std::string> splitRequestId(const std::string& form)
{
    static const std::string kName = "&requestID=";
    const size_t at = form.find(kName);
    if (at == std::string::npos)
        return {form, {}};
    const size_t end = std::min(form.find('&', at + 1), form.size());
    return {form.substr(0, at) + form.substr(end), form.substr(at + kName.size(), end - at - kName.size())};
}

// "&username=...&password=..." as the body ends, encoded as sent.
std::string credentialsOf(const std::string& body)
{
    // Uses the last occurrence, so a "&username=" inside an item's encoded form does not cut the
    // body short.
    const size_t at = body.rfind("&username=");
    return at == std::string::npos ? std::string() : body.substr(at);
}

// For "[SERVER]\nname=a\n[X]\n", next finds the newline before "[X]", and the lines go in right
// after it. A body without a [SERVER] group is left unchanged.
void announceProtocol(QByteArray& body, const QStringList& batchCommands)
{
    QByteArray lines = "protocol=2\n";
    if (!batchCommands.isEmpty())
        lines += "batchCommands=" + batchCommands.join(QLatin1Char(',')).toUtf8() + "\n";
    // At the end of the [SERVER] group: before the next group, or at the end.
    const qsizetype group = body.indexOf("[SERVER]");
    if (group < 0)
        return;
    qsizetype next = body.indexOf("\n[", group);
    if (next < 0) {
        if (!body.endsWith('\n'))
            body += '\n';
        body += lines;
    } else {
        body.insert(next + 1, lines);
    }
}

} // namespace

FakeServer::FakeServer() : m_server(std::make_unique<httplib::Server>())
{
    start();
}

FakeServer::FakeServer(const TestCertificate& certificate)
    : m_tls(true), m_certificate(std::make_unique<TestCertificate>(certificate))
{
    // The callback runs under m_mutex, so it never reads the certificate while setCertificate() is
    // replacing it. Returning 0 when either call fails aborts that handshake.
    m_server = std::make_unique<httplib::SSLServer>([this](SSL_CTX& ctx) {
        // Chosen per handshake, so a swapped certificate shows on the next connection.
        SSL_CTX_set_cert_cb(
            &ctx,
            [](SSL* ssl, void* self) {
                auto* server = static_cast<FakeServer*>(self);
                std::lock_guard lock(server->m_mutex);
                return SSL_use_certificate(ssl, server->m_certificate->certificate()) == 1 &&
                               SSL_use_PrivateKey(ssl, server->m_certificate->key()) == 1
                           ? 1
                           : 0;
            },
            this);
        return true;
    });
    start();
}

void FakeServer::setCertificate(const TestCertificate& certificate)
{
    std::lock_guard lock(m_mutex);
    *m_certificate = certificate;
}

void FakeServer::release()
{
    {
        std::lock_guard lock(m_mutex);
        // A release that comes before the request it was meant for lets that one through.
        if (m_held == 0)
            m_releaseNext = true;
        else
            ++m_releases;
    }
    m_released.notify_all();
}

void FakeServer::start()
{
    // A high limit keeps one client connection alive across many requests.
    m_server->set_keep_alive_max_count(100000);
    // Without it every answer waits for a delayed acknowledgement, about 40 ms a request.
    m_server->set_tcp_nodelay(true);
    const auto handle = [this](const httplib::Request& req, const std::string& body, httplib::Response& res) {
        Reply reply;
        {
            // The exchange is recorded and the reply chosen under the lock, because replyFor() and
            // batchReply() change m_script. The lock is dropped before answering, so a waiting
            // reply does not block other requests.
            std::lock_guard lock(m_mutex);
            Exchange exchange{req.method, req.target, body, req.get_header_value("Content-Type"),
                              req.get_header_value("User-Agent")};
            const std::string command = commandOfExchange(exchange);
            reply =
                command == "batch" && req.method == "POST" ? batchReply(exchange.body) : replyFor(command);
            // Protocol lines are added only to a Body reply, so an error or delayed
            // getServerDetails reply goes out unchanged.
            if (command == "getServerDetails" && m_protocol == 2 && reply.kind == Reply::Kind::Body)
                announceProtocol(reply.body, m_batchCommands);
            m_exchanges.push_back(std::move(exchange));
        }
        switch (reply.kind) {
        case Reply::Kind::Body:
            res.set_content(std::string(reply.body.constData(), static_cast<size_t>(reply.body.size())),
                            "text/plain");
            break;
        case Reply::Kind::Empty:
            res.set_content("", "text/plain");
            break;
        case Reply::Kind::Http500:
            res.status = 500;
            res.set_content("Internal error", "text/plain");
            break;
        case Reply::Kind::Close:
            // Headers promise a body that never comes; the provider's refusal drops the connection.
            res.set_content_provider(64, "text/plain",
                                     [](size_t, size_t, httplib::DataSink&) { return false; });
            break;
        case Reply::Kind::Stall: {
            // Only stop() ends this wait early; release() does not. Otherwise it ends after 60
            // seconds with an empty answer.
            std::unique_lock lock(m_mutex);
            m_released.wait_for(lock, std::chrono::seconds(60), [this] { return m_stopping; });
            res.set_content("", "text/plain");
            break;
        }
        case Reply::Kind::Delayed:
            hold(reply.delayMs);
            res.set_content(std::string(reply.body.constData(), static_cast<size_t>(reply.body.size())),
                            "text/plain");
            break;
        case Reply::Kind::Drip:
            // Each call writes one byte and then waits a second. The wait returns true once
            // m_stopping is set, so the provider returns false and the response ends.
            res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
                if (!sink.write("y", 1))
                    return false;
                std::unique_lock lock(m_mutex);
                return !m_released.wait_for(lock, std::chrono::seconds(1), [this] { return m_stopping; });
            });
            break;
        case Reply::Kind::Redirect:
            if (reply.delayMs > 0)
                hold(reply.delayMs);
            res.set_redirect(reply.body.toStdString());
            break;
        }
    };
    m_server->Get(kPath,
                  [handle](const httplib::Request& req, httplib::Response& res) { handle(req, {}, res); });
    // Read through a content reader: the library would refuse a form body over 8 KiB before any handler.
    m_server->Post(kPath, [handle](const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& reader) {
        std::string body;
        reader([&body](const char* data, size_t length) {
            body.append(data, length);
            return true;
        });
        handle(req, body, res);
    });
    // bind_to_any_port picks the port. It is bound before the thread starts, so url() is valid as
    // soon as the constructor returns.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
}

FakeServer::~FakeServer()
{
    stop();
}

// m_stopping is set and waiters are woken before the server is stopped, so stalled, held and
// dripping handlers return and join() can finish. A second call finds the thread no longer
// joinable and only sets the flag again.
void FakeServer::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_released.notify_all();
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
}

QString FakeServer::base() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(m_port);
}

QString FakeServer::url() const
{
    return base() + QString::fromStdString(kPrefix);
}

// Captures m_releases and waits until it changes, stop() is called or delayMs passes. m_held tells
// release() that someone is waiting.
void FakeServer::hold(int delayMs)
{
    std::unique_lock lock(m_mutex);
    if (m_releaseNext) {
        m_releaseNext = false;
        return;
    }
    const unsigned releases = m_releases;
    ++m_held;
    m_released.wait_for(lock, std::chrono::milliseconds(delayMs),
                        [this, releases] { return m_stopping || m_releases != releases; });
    --m_held;
}

// Replaces any queued replies for the command, unlike queue(), which appends.
void FakeServer::on(const QString& command, Reply reply)
{
    std::lock_guard lock(m_mutex);
    auto& queue = m_script[command.toStdString()];
    queue.clear();
    queue.push_back(std::move(reply));
}

void FakeServer::queue(const QString& command, Reply reply)
{
    std::lock_guard lock(m_mutex);
    m_script[command.toStdString()].push_back(std::move(reply));
}

void FakeServer::otherwise(Reply reply)
{
    std::lock_guard lock(m_mutex);
    m_otherwise = std::move(reply);
}

// For "/NoltSystem/index.php?access=yes&getServerDetails=1&x=2", rest becomes
// "getServerDetails=1&x=2" and the result is "getServerDetails". A target without the prefix is
// parsed as it stands.
std::string FakeServer::commandOf(const std::string& target)
{
    // The command is the first parameter after the server URL's own query.
    std::string rest = target.rfind(kPrefix, 0) == 0 ? target.substr(kPrefix.size()) : target;
    if (!rest.empty() && rest[0] == '&')
        rest.erase(0, 1);
    return rest.substr(0, rest.find('='));
}

std::string FakeServer::commandOfExchange(const Exchange& exchange)
{
    // A target with parameters past the prefix, or an empty body, takes the command from the
    // target. Otherwise it is the body's first name, such as "batch".
    if (exchange.target.size() > kPrefix.size() || exchange.body.empty())
        return commandOf(exchange.target);
    return exchange.body.substr(0, exchange.body.find('='));
}

// Each item answered from the script of its own command, as our server answers a batch; a reply that is no
// answer (a dropped connection, a stall) stands for the whole batch.
FakeServer::Reply FakeServer::batchReply(const std::string& body)
{
    // Each item adds its length, a newline, its body and a newline, so an item answer "ok" gives
    // "yes\n2\nok\n".
    QByteArray answer = "yes\n";
    std::optional<Reply> whole;
    for (const std::string& item : batchItems(body)) {
        const Reply reply = replyFor(item.substr(0, item.find('=')));
        // The first Delayed item makes the whole assembled answer wait for its delay. Any other
        // non-answer reply is returned in place of the batch.
        if (reply.kind == Reply::Kind::Delayed && !whole)
            whole = reply;
        else if (reply.kind != Reply::Kind::Body && reply.kind != Reply::Kind::Empty)
            return reply;
        answer += QByteArray::number(reply.body.size()) + '\n' + reply.body + '\n';
    }
    if (whole)
        return Reply::delayed(answer, whole->delayMs);
    return Reply::text(answer);
}

void FakeServer::advertiseProtocol(int protocol)
{
    std::lock_guard lock(m_mutex);
    m_protocol = protocol;
}

int FakeServer::advertisedProtocol() const
{
    std::lock_guard lock(m_mutex);
    return m_protocol;
}

void FakeServer::advertiseBatchCommands(const QStringList& commands)
{
    std::lock_guard lock(m_mutex);
    m_batchCommands = commands;
}

QStringList FakeServer::advertisedBatchCommands() const
{
    std::lock_guard lock(m_mutex);
    return m_batchCommands;
}

// Callers must hold m_mutex. The front reply is popped only while others follow, so with A then B
// queued the answers are A, B, B, and so on.
FakeServer::Reply FakeServer::replyFor(const std::string& command)
{
    const auto it = m_script.find(command);
    if (it == m_script.end() || it->second.empty())
        return m_otherwise;
    Reply reply = it->second.front();
    if (it->second.size() > 1)
        it->second.pop_front();
    return reply;
}

std::vector<FakeServer::Exchange> FakeServer::exchanges() const
{
    std::lock_guard lock(m_mutex);
    return m_exchanges;
}

std::vector<std::string> FakeServer::requestLines() const
{
    std::vector<std::string> lines;
    for (const Exchange& exchange : exchanges())
        lines.push_back(exchange.method + " " + exchange.target);
    return lines;
}

std::vector<std::string> FakeServer::targets() const
{
    std::vector<std::string> result;
    for (const Exchange& exchange : exchanges())
        result.push_back(exchange.target);
    return result;
}

std::vector<std::pair<std::string, std::string>> FakeServer::commandsWithIds() const
{
    std::vector<std::pair<std::string, std::string>> result;
    for (const Exchange& exchange : exchanges()) {
        const std::string& target = exchange.target;
        // The part after the prefix carries the target's own parameters, and each POST form is
        // appended to it after "&".
        std::string query = target.rfind(kPrefix, 0) == 0 ? target.substr(kPrefix.size()) : target;
        if (exchange.body.empty()) {
            result.emplace_back(query, std::string());
        } else if (isBatch(exchange.body)) {
            const std::string credentials = credentialsOf(exchange.body);
            for (const std::string& item : batchItems(exchange.body)) {
                auto [form, id] = splitRequestId(item);
                // Batch credentials appear once at the end of the body, so they are appended to
                // every item to match the form of a single command.
                result.emplace_back(query + "&" + form + credentials, id);
            }
        } else {
            auto [form, id] = splitRequestId(exchange.body);
            result.emplace_back(query + "&" + form, id);
        }
    }
    return result;
}

std::vector<std::string> FakeServer::requests() const
{
    std::vector<std::string> result;
    for (auto& [command, id] : commandsWithIds())
        result.push_back(command);
    return result;
}

std::vector<std::string> FakeServer::requestIds() const
{
    std::vector<std::string> result;
    for (auto& [command, id] : commandsWithIds())
        result.push_back(id);
    return result;
}

std::vector<std::string> FakeServer::batchIds() const
{
    std::vector<std::string> result;
    for (const Exchange& exchange : exchanges())
        if (isBatch(exchange.body))
            result.push_back(
                splitRequestId(exchange.body.substr(0, exchange.body.rfind("&username="))).second);
    return result;
}

std::vector<std::vector<std::string>> FakeServer::commandsPerExchange() const
{
    std::vector<std::vector<std::string>> result;
    for (const Exchange& exchange : exchanges()) {
        std::vector<std::string> forms;
        if (isBatch(exchange.body)) {
            for (const std::string& item : batchItems(exchange.body))
                forms.push_back(splitRequestId(item).first);
        } else {
            const std::string& target = exchange.target;
            // A GET keeps what follows "access=yes&". A POST keeps its body without the request
            // identifier. Either is cut at its last "&username=".
            std::string form = exchange.body.empty() ? target.substr(target.find("access=yes&") + 11)
                                                     : splitRequestId(exchange.body).first;
            forms.push_back(form.substr(0, form.rfind("&username=")));
        }
        result.push_back(std::move(forms));
    }
    return result;
}

std::vector<std::string> FakeServer::requestsOf(const QString& command) const
{
    std::vector<std::string> result;
    const std::string wanted = command.toStdString();
    for (const std::string& request : requests()) {
        // The prefix is added back so commandOf() parses the request as it parses a raw target.
        if (commandOf(kPrefix + request) == wanted)
            result.push_back(request);
    }
    return result;
}

size_t FakeServer::count() const
{
    return requests().size();
}

// Only the record is cleared; scripts, the default reply and protocol settings stay.
void FakeServer::clear()
{
    std::lock_guard lock(m_mutex);
    m_exchanges.clear();
}

} // namespace nolt::test
