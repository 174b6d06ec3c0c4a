/*
 * Relays TCP connections from a free loopback port to a server on another port, and can drop
 * chosen answers or hold chosen connections silent. The constructor sets up the listener and then
 * starts the accept thread. That thread starts one serve thread per connection and stores it in
 * m_threads under m_mutex. Each serve loop forwards bytes both ways and remembers what the client
 * sent since the last answer, which it hands to the drop callback. Every poll times out after
 * kPollMs, so every loop notices m_stopping soon after the destructor sets it.
 */
#include "tcp_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nolt::test {

namespace {

// Short, so that a relay being destroyed is never waited for long.
constexpr int kPollMs = 50;

int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // fd is tested first so that a failed socket() call is never passed to connect.
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Loops because send may accept only part of the buffer. For example, 16384 bytes may go as 10000
// and then 6384, with data advanced and length reduced each time. It returns false on an error or
// a zero-byte send.
bool sendAll(int fd, const char* data, ssize_t length)
{
    while (length > 0) {
        // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE,
        // which would end the test process.
        const ssize_t sent = ::send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        length -= sent;
    }
    return true;
}

} // namespace

// Binds port 0 so the system picks a free port, which getsockname then reads into m_port. If any
// of bind, listen or getsockname fails, m_port stays 0.
TcpRelay::TcpRelay(int targetPort) : m_targetPort(targetPort)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // SO_REUSEADDR lets the address be bound again while earlier sockets on it are still in
    // TIME_WAIT.
    const int yes = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(m_listener, 64) == 0 &&
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        m_port = ntohs(address.sin_port);
    // The accept thread starts last, once m_listener and m_port are set.
    m_acceptor = std::thread([this] { acceptLoop(); });
}

// The order matters. The accept thread is joined first, so no serve thread can be added after the
// swap below. Each serve thread leaves its loop within about kPollMs of m_stopping being set. The
// listener is closed only after no thread polls it.
TcpRelay::~TcpRelay()
{
    m_stopping = true;
    m_acceptor.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        threads.swap(m_threads);
    }
    for (std::thread& thread : threads)
        thread.join();
    ::close(m_listener);
}

// A poll timeout or a failed accept simply loops back to check m_stopping again.
void TcpRelay::acceptLoop()
{
    while (!m_stopping) {
        pollfd listening{m_listener, POLLIN, 0};
        if (::poll(&listening, 1, kPollMs) <= 0)
            continue;
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0)
            continue;
        // Numbers start at 0 and are taken before the silent check, so silent connections are
        // counted and numbered too.
        const int number = m_connections++;
        std::lock_guard lock(m_mutex);
        // m_threads is guarded by m_mutex because the destructor swaps it out from another thread.
        m_threads.emplace_back([this, client, number] { serve(client, number); });
    }
}

// Either holds the connection silent until the relay stops, or forwards between client and target.
// Forwarding ends when either side closes, a send fails, an answer is dropped or the relay stops;
// both sockets are closed on every path out.
void TcpRelay::serve(int client, int number)
{
    // A silent connection is accepted but never read. The client gets no byte, and the socket is
    // closed only when the relay is destroyed.
    if (m_silent && m_silent(number)) {
        while (!m_stopping)
            ::poll(nullptr, 0, kPollMs);
        ::close(client);
        return;
    }
    // If the target refuses the connection, the client is closed at once without being read.
    const int server = connectTo(m_targetPort);
    if (server < 0) {
        ::close(client);
        return;
    }
    // An answer begins with the server's first bytes after the client last sent some.
    bool requestPending = false;
    std::string request;
    char buffer[16384];
    while (!m_stopping) {
        // A poll timeout only re-checks m_stopping. A hang-up or error also sets revents, and the
        // recv that follows then returns 0 or less, which ends the loop.
        pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(ends, 2, kPollMs) <= 0)
            continue;
        if (ends[0].revents) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0 || !sendAll(server, buffer, got))
                break;
            // Client bytes arriving before any answer add to the same request. For example, "a"
            // then "b" give "ab"; after the server replies, the next "c" starts a fresh request
            // "c".
            if (!requestPending)
                request.clear();
            request.append(buffer, static_cast<std::size_t>(got));
            requestPending = true;
        }
        if (ends[1].revents) {
            const ssize_t got = ::recv(server, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            // The drop question is asked only at the first server read after client bytes. Later
            // chunks of the same answer pass, because requestPending is already false. A dropped
            // chunk is never forwarded, and both sockets are then closed.
            if (requestPending && m_drop && m_drop(request)) {
                ++m_dropped;
                break;
            }
            requestPending = false;
            if (!sendAll(client, buffer, got))
                break;
        }
    }
    ::close(server);
    ::close(client);
}

} // namespace nolt::test
