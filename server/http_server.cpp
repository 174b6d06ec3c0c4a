#include "http_server.h"

#include <httplib.h>

#include <cerrno>
#include <cstring>

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nolt {
namespace {

// The library's default also sets SO_REUSEPORT, which lets a second server bind the same
// port and take half of the requests to its own database. SO_REUSEADDR alone still allows a
// quick restart over connections in TIME_WAIT, but never two listeners.
void ownPortOnly(int sock)
{
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

} // namespace

HttpServer::HttpServer(Service& service) : m_service(service), m_server(std::make_unique<httplib::Server>())
{
    int threads = service.config().threads > 0 ? service.config().threads : 8;
    m_server->new_task_queue = [threads] {
        return new httplib::ThreadPool(static_cast<std::size_t>(threads));
    };
    // Headers and body go out in separate writes; without this every answer waits for
    // the peer's delayed acknowledgement (about 40 ms).
    m_server->set_tcp_nodelay(true);
    m_server->set_socket_options(ownPortOnly);
    m_server->set_keep_alive_max_count(100000);
    // Each kept-alive connection holds a pool thread while it idles, and shutdown waits for idle
    // connections: a short idle limit keeps both bounded (a console simply reconnects).
    m_server->set_keep_alive_timeout(5);
    m_server->set_read_timeout(30);
    m_server->set_write_timeout(30);
    m_server->set_payload_max_length(64 * 1024);

    m_server->Get(kPath, [this](const httplib::Request& request, httplib::Response& response) {
        RequestInfo info;
        info.peer = request.remote_addr;
        info.host = request.get_header_value("Host");
        info.target = request.target;
        info.forwardedFor = request.get_header_value("X-Forwarded-For");
        // Our own decoding of the raw query: a repeated name is refused rather than
        // silently resolved, and "+" reads as a blank as in any form query.
        Reply reply = m_service.handleTarget(info);
        response.set_header("Cache-Control", "no-store");
        response.set_content(reply.body, reply.contentType.c_str());
    });
}

HttpServer::~HttpServer()
{
    stop();
}

int HttpServer::bind(const std::string& address, int port)
{
    if (port == 0)
        return m_server->bind_to_any_port(address);
    return m_server->bind_to_port(address, port) ? port : -1;
}

std::string HttpServer::bindError(const std::string& address, int port)
{
    // The library keeps the reason to itself; the same bind again tells it.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    if (int rc = ::getaddrinfo(address.c_str(), service.c_str(), &hints, &found); rc != 0)
        return gai_strerror(rc);
    std::string reason = "cannot bind";
    for (addrinfo* ai = found; ai; ai = ai->ai_next) {
        int sock = ::socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
        if (sock < 0) {
            reason = std::strerror(errno);
            continue;
        }
        ownPortOnly(sock);
        bool ok = ::bind(sock, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(sock, 1) == 0;
        if (!ok)
            reason = std::strerror(errno);
        ::close(sock);
        if (ok) {
            reason = "the address was taken while starting";
            break;
        }
    }
    ::freeaddrinfo(found);
    return reason;
}

bool HttpServer::run()
{
    return m_server->listen_after_bind();
}

void HttpServer::stop()
{
    if (m_server)
        m_server->stop();
}

bool HttpServer::running() const
{
    return m_server->is_running();
}

} // namespace nolt
