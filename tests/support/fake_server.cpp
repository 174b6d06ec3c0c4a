#include "fake_server.h"

#include "test_certificate.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <chrono>

namespace nolt::test {

namespace {
const std::string kPath = "/NoltSystem/index.php";
const std::string kPrefix = kPath + "?access=yes";
} // namespace

FakeServer::FakeServer() : m_server(std::make_unique<httplib::Server>())
{
    start();
}

FakeServer::FakeServer(const TestCertificate& certificate)
    : m_tls(true), m_certificate(std::make_unique<TestCertificate>(certificate))
{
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
    m_server->set_keep_alive_max_count(100000);
    // Without it every answer waits for a delayed acknowledgement, about 40 ms a request.
    m_server->set_tcp_nodelay(true);
    m_server->Get(kPath, [this](const httplib::Request& req, httplib::Response& res) {
        Reply reply;
        {
            std::lock_guard lock(m_mutex);
            m_targets.push_back(req.target);
            reply = replyFor(commandOf(req.target));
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
            std::unique_lock lock(m_mutex);
            m_released.wait_for(lock, std::chrono::seconds(60), [this] { return m_stopping; });
            res.set_content("", "text/plain");
            break;
        }
        case Reply::Kind::Delayed: {
            {
                std::unique_lock lock(m_mutex);
                if (m_releaseNext) {
                    m_releaseNext = false;
                } else {
                    const unsigned releases = m_releases;
                    ++m_held;
                    m_released.wait_for(lock, std::chrono::milliseconds(reply.delayMs),
                                        [this, releases] { return m_stopping || m_releases != releases; });
                    --m_held;
                }
            }
            res.set_content(std::string(reply.body.constData(), static_cast<size_t>(reply.body.size())),
                            "text/plain");
            break;
        }
        case Reply::Kind::Drip:
            res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
                if (!sink.write("y", 1))
                    return false;
                std::unique_lock lock(m_mutex);
                return !m_released.wait_for(lock, std::chrono::seconds(1), [this] { return m_stopping; });
            });
            break;
        case Reply::Kind::Redirect:
            res.set_redirect(reply.body.toStdString());
            break;
        }
    });
    m_port = m_server->bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
}

FakeServer::~FakeServer()
{
    stop();
}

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

std::string FakeServer::commandOf(const std::string& target)
{
    // The command is the first parameter after the server URL's own query.
    std::string rest = target.rfind(kPrefix, 0) == 0 ? target.substr(kPrefix.size()) : target;
    if (!rest.empty() && rest[0] == '&')
        rest.erase(0, 1);
    return rest.substr(0, rest.find('='));
}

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

std::vector<std::string> FakeServer::targets() const
{
    std::lock_guard lock(m_mutex);
    return m_targets;
}

std::vector<std::string> FakeServer::requests() const
{
    std::vector<std::string> result;
    for (const std::string& target : targets())
        result.push_back(target.rfind(kPrefix, 0) == 0 ? target.substr(kPrefix.size()) : target);
    return result;
}

std::vector<std::string> FakeServer::requestsOf(const QString& command) const
{
    std::vector<std::string> result;
    const std::string wanted = command.toStdString();
    for (const std::string& request : requests()) {
        if (commandOf(kPrefix + request) == wanted)
            result.push_back(request);
    }
    return result;
}

size_t FakeServer::count() const
{
    std::lock_guard lock(m_mutex);
    return m_targets.size();
}

void FakeServer::clear()
{
    std::lock_guard lock(m_mutex);
    m_targets.clear();
}

} // namespace nolt::test
