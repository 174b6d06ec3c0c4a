#include "http/http_server.h"

#include "wire/log.h"
#include "wire/text.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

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

// Debian's build of the HTTP library has its request reader compiled in, with limits of its own
// (8 KiB request targets, 8 KiB form bodies) that no setting here can raise. The library
// listens and runs the workers; requests are read and answered here.
constexpr std::size_t kTargetLimit = 1024 * 1024;
constexpr std::size_t kHeaderLineLimit = 16 * 1024;
constexpr int kHeaderCountLimit = 100;
// Beyond the request time-out, a body may take a second per so many bytes: a console on a
// slow line still gets its batches through, and a trickling sender still runs out of time.
constexpr std::size_t kBodyBytesPerSecond = 64 * 1024;

// A connection's socket with deadlines: a request must arrive whole within its deadline,
// however slowly its bytes trickle in, and an answer must leave within a longer one. Idle
// time between kept-alive requests is the keep-alive time-out's business.
class GuardedStream final
{
public:
    enum class Line
    {
        Read,
        TooLong,
        Closed
    };

    GuardedStream(int sock, std::chrono::milliseconds ioTimeout) : m_sock(sock), m_ioTimeout(ioTimeout) {}

    void startRequest(std::chrono::seconds toArrive)
    {
        m_readDeadline = Clock::now() + toArrive;
        m_writeDeadline = Clock::time_point::max();
    }
    void allowMore(std::chrono::seconds more) { m_readDeadline += more; }
    // The request is in: the handler may take its time, the answer gets its own deadline.
    void arrived(std::chrono::seconds toLeave)
    {
        m_readDeadline = Clock::time_point::max();
        m_writeDeadline = Clock::now() + toLeave;
    }

    // One line without its CR LF (or bare LF). A line over the limit is left unread.
    Line readLine(std::string& line, std::size_t limit)
    {
        line.clear();
        for (;;) {
            if (m_begin == m_end && !fill())
                return Line::Closed;
            const char* start = m_buffer + m_begin;
            const char* lf = static_cast<const char*>(std::memchr(start, '\n', m_end - m_begin));
            std::size_t n = lf ? static_cast<std::size_t>(lf - start) : m_end - m_begin;
            if (line.size() + n > limit + 1)
                return Line::TooLong;
            line.append(start, n);
            m_begin += n + (lf ? 1 : 0);
            if (lf) {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                return line.size() > limit ? Line::TooLong : Line::Read;
            }
        }
    }

    bool readExactly(std::string& out, std::size_t size)
    {
        out.resize(size);
        std::size_t done = std::min(size, m_end - m_begin);
        std::memcpy(out.data(), m_buffer + m_begin, done);
        m_begin += done;
        while (done < size) {
            if (!wait(POLLIN, m_readDeadline))
                return false;
            ssize_t n = ::recv(m_sock, out.data() + done, size - done, 0);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Reads and drops what the peer still sends, so that closing does not reset the connection
    // before the peer has read the refusal. The peer sees the end of the answer and closes.
    void drain(std::size_t most, std::chrono::seconds within)
    {
        ::shutdown(m_sock, SHUT_WR);
        auto until = Clock::now() + within;
        std::size_t dropped = m_end - m_begin;
        m_begin = m_end;
        char sink[16384];
        while (dropped < most && wait(POLLIN, until)) {
            ssize_t n = ::recv(m_sock, sink, sizeof sink, 0);
            if (n <= 0)
                break;
            dropped += static_cast<std::size_t>(n);
        }
    }

    // Bytes of a next request already read with the last one (a pipelining client).
    bool buffered() const { return m_begin < m_end; }

    bool writeAll(std::string_view data)
    {
        while (!data.empty()) {
            if (!wait(POLLOUT, m_writeDeadline))
                return false;
            ssize_t n = ::send(m_sock, data.data(), data.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

private:
    bool fill()
    {
        if (!wait(POLLIN, m_readDeadline))
            return false;
        ssize_t n;
        while ((n = ::recv(m_sock, m_buffer, sizeof m_buffer, 0)) < 0 && errno == EINTR) {
        }
        if (n <= 0)
            return false;
        m_begin = 0;
        m_end = static_cast<std::size_t>(n);
        return true;
    }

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
    char m_buffer[16384];
    std::size_t m_begin = 0, m_end = 0;
};

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmedField(std::string_view text)
{
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Whether a comma-separated header value (e.g. Connection) holds the token.
bool hasToken(std::string_view list, std::string_view token)
{
    while (!list.empty()) {
        std::size_t comma = list.find(',');
        if (equalsIgnoringCase(trimmedField(list.substr(0, comma)), token))
            return true;
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

struct HttpRequest
{
    std::string method;
    std::string target;
    bool http10 = false;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    const std::string* header(std::string_view name) const
    {
        for (const auto& [key, value] : headers)
            if (equalsIgnoringCase(key, name))
                return &value;
        return nullptr;
    }
    std::string headerValue(std::string_view name) const
    {
        const std::string* value = header(name);
        return value ? *value : std::string();
    }
};

// A form body, or one whose sender said nothing of its type (the console's network library
// names it; a hand-made request may not).
bool formBody(const HttpRequest& request)
{
    const std::string* type = request.header("Content-Type");
    if (!type)
        return true;
    std::string_view media = trimmedField(std::string_view(*type).substr(0, type->find(';')));
    return equalsIgnoringCase(media, "application/x-www-form-urlencoded");
}

const char* reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 414:
        return "URI Too Long";
    case 415:
        return "Unsupported Media Type";
    case 431:
        return "Request Header Fields Too Large";
    case 505:
        return "HTTP Version Not Supported";
    }
    return "Error";
}

} // namespace

// The one place that says which methods reach the commands: GET for the published protocol,
// POST for its second form, whose bodies keep secrets and texts out of request lines.
bool allowedMethod(const std::string& method)
{
    return method == "GET" || method == "POST";
}

// The library's server with its connection loop replaced: at most so many connections per
// address (the rest are closed at once), deadlines on whole requests, so that slow or idle
// connections cannot hold every worker, and requests read and answered by the service.
class GuardedServer final : public httplib::Server
{
public:
    explicit GuardedServer(Service& service)
        : m_service(service), m_config(service.config()),
          m_toLeave(std::max(std::chrono::seconds(60), 6 * m_config.requestTimeout))
    {
    }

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
            for (std::size_t left = keep_alive_max_count_;
                 left > 0 && (stream.buffered() || awaitRequest(sock)); --left) {
                stream.startRequest(m_config.requestTimeout);
                ok = serve(stream, peer, left == 1);
                if (!ok)
                    break;
            }
            leave(peer);
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return ok;
    }

    // Reads one request and answers it. Answers whether the connection stays open.
    bool serve(GuardedStream& stream, const std::string& peer, bool last)
    {
        HttpRequest request;
        std::string line;
        // A blank line or two before a request line is allowed, as after a body's stray CR LF.
        GuardedStream::Line got;
        int blanks = 0;
        while ((got = stream.readLine(line, kTargetLimit + 64)) == GuardedStream::Line::Read && line.empty())
            if (++blanks > 4)
                return false;
        if (got == GuardedStream::Line::Closed)
            return false;
        if (got == GuardedStream::Line::TooLong)
            return refuse(stream, peer, 414);
        std::size_t sp1 = line.find(' ');
        std::size_t sp2 = line.rfind(' ');
        if (sp1 == std::string::npos || sp2 == sp1)
            return refuse(stream, peer, 400);
        request.method = line.substr(0, sp1);
        request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        std::string_view version = std::string_view(line).substr(sp2 + 1);
        if (version != "HTTP/1.1" && version != "HTTP/1.0")
            return refuse(stream, peer, version.rfind("HTTP/", 0) == 0 ? 505 : 400);
        request.http10 = version == "HTTP/1.0";
        if (request.target.size() > kTargetLimit)
            return refuse(stream, peer, 414);

        for (;;) {
            got = stream.readLine(line, kHeaderLineLimit);
            if (got == GuardedStream::Line::Closed)
                return false;
            if (got == GuardedStream::Line::TooLong ||
                static_cast<int>(request.headers.size()) >= kHeaderCountLimit)
                return refuse(stream, peer, 431);
            if (line.empty())
                break;
            std::size_t colon = line.find(':');
            if (colon == std::string::npos || colon == 0 || line[0] == ' ' || line[0] == '\t')
                return refuse(stream, peer, 400);
            request.headers.emplace_back(line.substr(0, colon),
                                         std::string(trimmedField(std::string_view(line).substr(colon + 1))));
        }

        const std::string* connection = request.header("Connection");
        bool keepAlive = !last && (request.http10 ? connection && hasToken(*connection, "keep-alive")
                                                  : !(connection && hasToken(*connection, "close")));

        // HEAD would run the command as GET does (writes included) and only drop the answer.
        if (!allowedMethod(request.method))
            return refuse(stream, peer, 405);
        std::string_view path = std::string_view(request.target).substr(0, request.target.find('?'));
        if (path != HttpServer::kPath)
            return refuse(stream, peer, 404);
        // Proxies and consoles send a length; a chunked body would have to be read to learn it.
        if (request.header("Transfer-Encoding"))
            return refuse(stream, peer, 411);
        std::size_t bodyLength = 0;
        // Two lengths could tell a proxy and this server different places where the body ends.
        if (std::count_if(request.headers.begin(), request.headers.end(), [](const auto& field) {
                return equalsIgnoringCase(field.first, "Content-Length");
            }) > 1)
            return refuse(stream, peer, 400);
        if (const std::string* text = request.header("Content-Length")) {
            auto value = parseInteger(*text);
            if (!value || *value < 0 || text->find_first_not_of("0123456789") != std::string::npos)
                return refuse(stream, peer, 400);
            bodyLength = static_cast<std::size_t>(*value);
        }
        if (bodyLength > m_config.bodyLimit)
            return refuse(stream, peer, 413, bodyLength);
        if (request.method == "POST" && !formBody(request))
            return refuse(stream, peer, 415, bodyLength);
        if (const std::string* expect = request.header("Expect");
            expect && equalsIgnoringCase(*expect, "100-continue") && !request.http10)
            stream.writeAll("HTTP/1.1 100 Continue\r\n\r\n");
        stream.allowMore(std::chrono::seconds(static_cast<long>(bodyLength / kBodyBytesPerSecond)));
        if (!stream.readExactly(request.body, bodyLength))
            return false;
        stream.arrived(m_toLeave);

        RequestInfo info;
        info.peer = peer;
        info.host = request.headerValue("Host");
        info.target = std::move(request.target);
        info.forwardedFor = request.headerValue("X-Forwarded-For");
        // A GET's parameters are its query's alone, whatever body it carries.
        info.post = request.method == "POST";
        if (info.post)
            info.form = request.body;
        info.bodyInPieces = true;
        Reply reply = m_service.handleTarget(info);
        const std::size_t length = reply.source ? reply.source->size() : reply.body.size();

        std::string head = "HTTP/1.1 200 OK\r\nCache-Control: no-store\r\nContent-Type: ";
        head += reply.contentType;
        head += "\r\nContent-Length: " + std::to_string(length) + "\r\n";
        if (!keepAlive)
            head += "Connection: close\r\n";
        else if (request.http10)
            head += "Connection: keep-alive\r\n";
        head += "\r\n";
        if (reply.source) {
            // Each piece leaves while the next is made. A source that gave other than it promised
            // leaves the client unable to tell where the next answer starts: the connection ends.
            if (!stream.writeAll(head))
                return false;
            std::string piece;
            std::size_t sent = 0;
            while (reply.source->next(piece)) {
                sent += piece.size();
                if (sent > length || !stream.writeAll(piece))
                    return false;
            }
            return sent == length && keepAlive;
        }
        // Short answers leave in one segment; a long one is not copied to join its head.
        if (reply.body.size() <= 65536) {
            head += reply.body;
            return stream.writeAll(head) && keepAlive;
        }
        return stream.writeAll(head) && stream.writeAll(reply.body) && keepAlive;
    }

    // Answers an HTTP refusal and ends the connection: what is left of the request cannot be
    // trusted to end where it says.
    bool refuse(GuardedStream& stream, const std::string& peer, int status, std::size_t unread = 0)
    {
        stream.arrived(std::chrono::seconds(m_config.requestTimeout));
        std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
        if (status == 405)
            answer += "Allow: GET, POST\r\n";
        answer += "Content-Length: 0\r\nConnection: close\r\n\r\n";
        log::info(peer + " - refused (HTTP " + std::to_string(status) + ")");
        // The rest of a request line or header block that was too long is at most this much.
        if (stream.writeAll(answer))
            stream.drain(std::max(unread, kTargetLimit + 64 * 1024), m_config.requestTimeout);
        return false;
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

    Service& m_service;
    const ServerConfig& m_config;
    const std::chrono::seconds m_toLeave;
    std::mutex m_mutex;
    std::map<std::string, int> m_open;
};

HttpServer::HttpServer(Service& service)
    : m_service(service), m_server(std::make_unique<GuardedServer>(service))
{
    int threads = service.config().threads > 0 ? service.config().threads : 8;
    m_server->new_task_queue = [threads] {
        return new httplib::ThreadPool(static_cast<std::size_t>(threads));
    };
    m_server->set_socket_options(ownPortOnly);
    m_server->set_keep_alive_max_count(100000);
    // Each kept-alive connection holds a pool thread while it idles, and shutdown waits for idle
    // connections: a short idle limit keeps both bounded (a console simply reconnects).
    m_server->set_keep_alive_timeout(5);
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
