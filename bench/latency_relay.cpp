/*
 * Relays TCP connections from a loopback listening port to a loopback target port, holding each
 * chunk of data for a fixed delay in each direction. The constructor binds and listens, then
 * starts an acceptor thread that polls the listener every 100 ms. For each client it connects to
 * the target and builds a Connection with two Pipe objects, one per direction. Each Pipe has a
 * reader thread that stamps received chunks with a due time and a writer thread that sends them
 * once that time has passed; the two share a deque under one mutex and condition variable.
 * Shutdown sets the shared stopping flag, joins the acceptor, closes the listener and then
 * destroys the connections, whose Pipes join their threads before the sockets close.
 */
#include "latency_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <string>

namespace nolt::bench {

namespace {

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Turns off Nagle's algorithm so small writes leave at once and the relay's own hold is the only
// added delay; a failing setsockopt is ignored.
void noDelay(int fd)
{
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

using Clock = std::chrono::steady_clock;

// One direction: a reader stamps each chunk, a writer passes it on once its time has come.
class Pipe
{
public:
    // Both threads start in the body, after every member has been constructed. The stopping flag
    // is held by reference, so the relay that owns it must outlive the Pipe.
    Pipe(int from, int to, std::chrono::milliseconds delay, const std::atomic<bool>& stopping)
        : m_from(from), m_to(to), m_delay(delay), m_stopping(stopping)
    {
        m_reader = std::thread([this] { read(); });
        m_writer = std::thread([this] { write(); });
    }
    // Setting m_closed under the lock wakes the writer and makes it return even with chunks still
    // queued. The reader leaves by itself on end of stream or, once stopping is set, at its next
    // 100 ms poll timeout, so both joins can finish.
    ~Pipe()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_ready.notify_all();
        m_reader.join();
        m_writer.join();
    }

private:
    // The 100 ms poll lets a silent socket notice the stopping flag, which is checked only on a
    // timeout. Each chunk is due at its arrival time plus the delay, so order and spacing are
    // kept: with 25 ms, chunks arriving at 0 and 10 ms are due at 25 and 35 ms.
    void read()
    {
        char buffer[65536];
        for (;;) {
            pollfd p{m_from, POLLIN, 0};
            if (poll(&p, 1, 100) == 0) {
                if (m_stopping)
                    break;
                continue;
            }
            const ssize_t n = ::recv(m_from, buffer, sizeof buffer, 0);
            std::lock_guard lock(m_mutex);
            // Zero (peer closed) or a negative result (error) both end this direction.
            if (n <= 0) {
                m_eof = true;
                m_ready.notify_all();
                break;
            }
            m_chunks.push_back({Clock::now() + m_delay, std::string(buffer, static_cast<size_t>(n))});
            m_ready.notify_all();
        }
        // Also reached after the stopping break, so the writer always learns the source has ended
        // and can drain what is queued.
        std::lock_guard lock(m_mutex);
        m_eof = true;
        m_ready.notify_all();
    }
    void write()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            // Wakes when there is a chunk to send, the source has ended, or the Pipe is being
            // destroyed.
            m_ready.wait(lock, [this] { return m_closed || m_eof || !m_chunks.empty(); });
            if (m_closed)
                return;
            // Only with m_eof set and nothing left: the end of stream is passed on as a
            // half-close, so the far side sees EOF after the last chunk while the other direction
            // keeps running.
            if (m_chunks.empty()) {
                // The sender is done and everything has been passed on.
                ::shutdown(m_to, SHUT_WR);
                return;
            }
            const auto due = m_chunks.front().due;
            // Chunks are queued in arrival order, so the front has the earliest due time. The wait
            // releases the lock, letting the reader queue more meanwhile; it returns true only on
            // close.
            if (m_ready.wait_until(lock, due, [this] { return m_closed; }))
                return;
            std::string data = std::move(m_chunks.front().data);
            m_chunks.pop_front();
            // Unlocking before send keeps a slow send from holding up the reader.
            lock.unlock();
            size_t sent = 0;
            while (sent < data.size()) {
                // MSG_NOSIGNAL turns a closed peer into an error rather than SIGPIPE; the loop
                // covers partial sends, and on error the rest of the chunk is dropped.
                const ssize_t n = ::send(m_to, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<size_t>(n);
            }
            lock.lock();
        }
    }

    struct Chunk
    {
        Clock::time_point due;
        std::string data;
    };
    int m_from;
    int m_to;
    std::chrono::milliseconds m_delay;
    const std::atomic<bool>& m_stopping;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Chunk> m_chunks;
    bool m_eof = false;
    bool m_closed = false;
    std::thread m_reader;
    std::thread m_writer;
};

} // namespace

struct LatencyRelay::Connection
{
    int client;
    int server;
    std::unique_ptr<Pipe> up;
    std::unique_ptr<Pipe> down;
    // The Pipes are destroyed first, so their threads have stopped using both descriptors before
    // they are closed.
    ~Connection()
    {
        up.reset();
        down.reset();
        ::close(client);
        ::close(server);
    }
};

// On any failure the listener is closed and set to -1, the port stays 0 and no thread starts;
// listening() reports this.
LatencyRelay::LatencyRelay(int targetPort, std::chrono::milliseconds delay, int listenPort)
    : m_targetPort(targetPort), m_delay(delay)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    // Lets a fixed listen port be bound again right after an earlier run released it.
    setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address = loopback(listenPort);
    socklen_t length = sizeof address;
    // getsockname reads back the port the kernel picked when listenPort is 0.
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(m_listener);
        m_listener = -1;
        return;
    }
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
}

// The acceptor is joined before the connections are cleared, so no new connection is added while
// they are torn down.
LatencyRelay::~LatencyRelay()
{
    m_stopping = true;
    if (m_acceptor.joinable())
        m_acceptor.join();
    if (m_listener >= 0)
        ::close(m_listener);
    std::lock_guard lock(m_mutex);
    m_connections.clear();
}

void LatencyRelay::acceptLoop()
{
    while (!m_stopping) {
        pollfd p{m_listener, POLLIN, 0};
        // A timeout or a poll error just loops, so the stopping flag is checked at least every 100
        // ms.
        if (poll(&p, 1, 100) <= 0)
            continue;
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0)
            continue;
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in target = loopback(m_targetPort);
        // Blocking connect; if nothing listens on the target, the client is closed at once.
        if (::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
            ::close(server);
            ::close(client);
            continue;
        }
        noDelay(client);
        noDelay(server);
        auto connection = std::make_unique<Connection>();
        connection->client = client;
        connection->server = server;
        // Up carries client to server, down server to client, each with the full delay, so the
        // round trip is twice it: 25 ms each way gives 50 ms.
        connection->up = std::make_unique<Pipe>(client, server, m_delay, m_stopping);
        connection->down = std::make_unique<Pipe>(server, client, m_delay, m_stopping);
        // Connections are kept in the list until the relay is destroyed, even after both sides
        // have closed.
        std::lock_guard lock(m_mutex);
        m_connections.push_back(std::move(connection));
    }
}

} // namespace nolt::bench
