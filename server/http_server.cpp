#include "http_server.h"

#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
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

using Clock = std::chrono::steady_clock;

std::string numericHost(const sockaddr_storage& address, int& port)
{
    char host[INET6_ADDRSTRLEN] = "";
    port = 0;
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &in.sin_addr, host, sizeof host);
        port = ntohs(in.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &in6.sin6_addr, host, sizeof host);
        port = ntohs(in6.sin6_port);
    }
    return host;
}

// A connection's socket with deadlines: a request must arrive whole within the request
// time-out, however slowly its bytes trickle in, and an answer must leave within a longer one.
// Idle time between kept-alive requests is the keep-alive time-out's business.
class GuardedStream final : public httplib::Stream
{
public:
    GuardedStream(int sock, std::chrono::milliseconds ioTimeout) : m_sock(sock), m_ioTimeout(ioTimeout) {}

    void startRequest(std::chrono::seconds toArrive)
    {
        m_readDeadline = Clock::now() + toArrive;
        m_writeDeadline = Clock::time_point::max();
    }
    // The request is in: the handler may take its time, the answer gets its own deadline.
    void arrived(std::chrono::seconds toLeave)
    {
        m_readDeadline = Clock::time_point::max();
        m_writeDeadline = Clock::now() + toLeave;
    }

    bool is_readable() const override { return m_begin < m_end || wait(POLLIN, m_readDeadline); }
    bool is_writable() const override { return wait(POLLOUT, m_writeDeadline); }

    ssize_t read(char* ptr, size_t size) override
    {
        // The library reads request lines byte by byte: serve them from a buffer.
        if (m_begin == m_end) {
            if (!wait(POLLIN, m_readDeadline))
                return -1;
            ssize_t n = ::recv(m_sock, m_buffer, sizeof m_buffer, 0);
            if (n <= 0)
                return n;
            m_begin = 0;
            m_end = static_cast<std::size_t>(n);
        }
        std::size_t n = std::min(size, m_end - m_begin);
        std::memcpy(ptr, m_buffer + m_begin, n);
        m_begin += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override
    {
        if (!wait(POLLOUT, m_writeDeadline))
            return -1;
        return ::send(m_sock, ptr, size, MSG_NOSIGNAL);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        ::getpeername(m_sock, reinterpret_cast<sockaddr*>(&address), &length);
        ip = numericHost(address, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        ::getsockname(m_sock, reinterpret_cast<sockaddr*>(&address), &length);
        ip = numericHost(address, port);
    }
    socket_t socket() const override { return m_sock; }

private:
    bool wait(short events, Clock::time_point deadline) const
    {
        auto now = Clock::now();
        if (now >= deadline)
            return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        pollfd fd{m_sock, events, 0};
        int timeout = static_cast<int>(std::min(left, m_ioTimeout).count());
        int rc;
        while ((rc = ::poll(&fd, 1, std::max(timeout, 1))) < 0 && errno == EINTR) {
        }
        return rc > 0;
    }

    int m_sock;
    std::chrono::milliseconds m_ioTimeout;
    Clock::time_point m_readDeadline = Clock::time_point::max();
    Clock::time_point m_writeDeadline = Clock::time_point::max();
    char m_buffer[4096];
    std::size_t m_begin = 0, m_end = 0;
};

// The stream of the request this worker thread is serving, so the handler can mark it arrived.
thread_local GuardedStream* t_stream = nullptr;

} // namespace

// The library's server with its connection loop replaced: at most so many connections per
// address (the rest are closed at once), and deadlines on whole requests, so that slow or
// idle connections cannot hold every worker.
class GuardedServer final : public httplib::Server
{
public:
    explicit GuardedServer(const ServerConfig& config) : m_config(config) {}

private:
    bool process_and_close_socket(socket_t sock) override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        int port = 0;
        std::string peer = ::getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0
                               ? numericHost(address, port)
                               : std::string();
        bool ok = false;
        if (enter(peer)) {
            int yes = 1;
            ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            GuardedStream stream(sock, std::chrono::seconds(m_config.requestTimeout));
            t_stream = &stream;
            for (std::size_t left = keep_alive_max_count_; left > 0 && awaitRequest(sock); --left) {
                stream.startRequest(m_config.requestTimeout);
                bool closed = false;
                ok = process_request(stream, left == 1, closed, nullptr);
                if (!ok || closed)
                    break;
            }
            t_stream = nullptr;
            leave(peer);
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return ok;
    }

    // Waits for the next request's first byte: the keep-alive time at most, less when the
    // server stops.
    bool awaitRequest(int sock)
    {
        auto until = Clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
        while (svr_sock_ != INVALID_SOCKET) {
            pollfd fd{sock, POLLIN, 0};
            int rc = ::poll(&fd, 1, 100);
            if (rc > 0)
                return true;
            if ((rc < 0 && errno != EINTR) || Clock::now() >= until)
                return false;
        }
        return false;
    }

    bool enter(const std::string& peer)
    {
        std::lock_guard lock(m_mutex);
        int& open = m_open[peer];
        // Behind a reverse proxy every connection comes from the proxy, which holds slow clients
        // itself and sends whole requests: its connections are not capped.
        if (!m_config.trustForwardedFor && open >= m_config.connectionsPerAddress) {
            if (open == 0)
                m_open.erase(peer);
            return false;
        }
        ++open;
        return true;
    }
    void leave(const std::string& peer)
    {
        std::lock_guard lock(m_mutex);
        if (--m_open[peer] <= 0)
            m_open.erase(peer);
    }

    const ServerConfig& m_config;
    std::mutex m_mutex;
    std::map<std::string, int> m_open;
};

// The one place that says which methods reach the commands.
bool allowedMethod(const std::string& method)
{
    return method == "GET";
}

HttpServer::HttpServer(Service& service)
    : m_service(service), m_server(std::make_unique<GuardedServer>(service.config()))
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
    m_server->set_payload_max_length(64 * 1024);
    // HEAD would run the command as GET does (writes included) and only drop the answer.
    m_server->set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
        if (allowedMethod(request.method))
            return httplib::Server::HandlerResponse::Unhandled;
        response.status = 405;
        response.set_header("Allow", "GET");
        return httplib::Server::HandlerResponse::Handled;
    });

    const std::chrono::seconds toLeave =
        std::max(std::chrono::seconds(60), 6 * service.config().requestTimeout);
    m_server->Get(kPath, [this, toLeave](const httplib::Request& request, httplib::Response& response) {
        if (t_stream)
            t_stream->arrived(toLeave);
        RequestInfo info;
        info.peer = request.remote_addr;
        info.host = request.get_header_value("Host");
        info.target = request.target;
        info.forwardedFor = request.get_header_value("X-Forwarded-For");
        // Our own decoding of the raw query: a repeated name is refused rather than
        // silently resolved, and "+" reads as a blank as in any form query.
        Reply reply = m_service.handleTarget(info);
        response.set_header("Cache-Control", "no-store");
        // Moved, not copied: a backup answer runs to tens of megabytes.
        response.body = std::move(reply.body);
        response.set_header("Content-Type", reply.contentType);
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
