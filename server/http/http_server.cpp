#include "http/http_server.h"

#include "http/request_head.h"
#include "wire/log.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include <malloc.h>
#include <netdb.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nolt {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Connections, timers and parsing are light: two threads keep any number of them moving, and
// the command workers see only whole requests.
constexpr int kIoThreads = 2;
constexpr const char* kIoThreadName = "nolt-io";
constexpr std::size_t kReadPiece = 16 * 1024;
// Beyond the request time-out, a body gets a second per so many bytes that actually arrived:
// a console on a slow line still gets its batches through, and a trickling sender, which
// declares much and sends little, still runs out of time.
constexpr std::size_t kBodyBytesPerSecond = 64 * 1024;
constexpr std::chrono::seconds kKeepAliveIdle{5};
// How late a connection may be closed after its deadline.
constexpr std::chrono::milliseconds kDeadlineTick{500};
// A request that held more than this hands its memory back to the system when it ends; the
// allocator would otherwise keep the peak of the largest request for good.
constexpr std::size_t kTrimAbove = 1024 * 1024;
// Bytes of a body that must arrive before its declared length is reserved whole.
constexpr std::size_t kReserveAfter = 1024 * 1024;
// A buffer kept between requests on an idle connection.
constexpr std::size_t kKeptBuffer = 64 * 1024;
constexpr const char* kRetryAfterSeconds = "5";
// A request whose target and form are larger is decoded on a worker, whatever it asks.
constexpr std::size_t kAtOnceBytes = 64 * 1024;

// Writes until all is sent, handing the socket all that is left each time. Asio's own transfer_all
// hands it 64 KiB at a time, each piece a round through the event loop: a 30 MB backup took some 500
// rounds where the kernel takes megabytes at once, and arrived at a reader on another processor in
// twice the time.
struct WholeWrites
{
    std::size_t operator()(const beast::error_code& ec, std::size_t) const
    {
        return ec ? 0 : std::numeric_limits<std::size_t>::max();
    }
};

// A request body as it arrives: it grows with the bytes received and is never sized from the
// length the client declared, which costs the client nothing to state.
struct GrowingBody
{
    using value_type = std::string;

    class reader
    {
    public:
        template <bool isRequest, class Fields>
        reader(beast::http::header<isRequest, Fields>&, value_type& body) : m_body(body)
        {
        }
        void init(const boost::optional<std::uint64_t>& length, beast::error_code& ec)
        {
            m_declared = length ? static_cast<std::size_t>(*length) : 0;
            ec = {};
        }
        template <class Buffers> std::size_t put(const Buffers& buffers, beast::error_code& ec)
        {
            // Once a good part of a declared body came, its whole length is reserved in one step:
            // growing by doubling would hold the old and the new block together at each step (for
            // a 32 MiB body, 16 and 32 MiB at the last), and a reserved page costs memory only when
            // a byte arrives in it.
            const std::size_t incoming = beast::buffer_bytes(buffers);
            if (m_body.size() + incoming > m_body.capacity() && m_body.size() + incoming >= kReserveAfter &&
                m_declared >= m_body.size() + incoming)
                m_body.reserve(m_declared);
            std::size_t taken = 0;
            for (auto buffer : beast::buffers_range_ref(buffers)) {
                m_body.append(static_cast<const char*>(buffer.data()), buffer.size());
                taken += buffer.size();
            }
            ec = {};
            return taken;
        }
        void finish(beast::error_code& ec) { ec = {}; }

    private:
        value_type& m_body;
        std::size_t m_declared = 0;
    };
};

using BodyParser = beast::http::request_parser<GrowingBody>;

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
    case 413:
        return "Content Too Large";
    case 414:
        return "URI Too Long";
    case 415:
        return "Unsupported Media Type";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    }
    return "Error";
}

// A form body, or one whose sender said nothing of its type (the console's network library
// names it; a hand-made request may not).
bool formBody(const http::RequestHead& head)
{
    const std::string* type = head.field("Content-Type");
    if (!type)
        return true;
    std::string_view media = std::string_view(*type).substr(0, type->find(';'));
    while (!media.empty() && (media.back() == ' ' || media.back() == '\t'))
        media.remove_suffix(1);
    return http::equalsIgnoringCase(media, "application/x-www-form-urlencoded");
}

void appendNumber(std::string& out, std::uint64_t number)
{
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(digits, end);
}

void trimMemory()
{
    ::malloc_trim(0);
}

} // namespace

bool allowedMethod(std::string_view method)
{
    return method == "GET" || method == "POST";
}

class Connection;

class HttpServer::Impl
{
public:
    Impl(const ServerConfig& config, Handler handler)
        : m_config(config), m_handler(std::move(handler)),
          m_toLeave(std::max(std::chrono::seconds(60), 6 * config.requestTimeout)),
          m_workers(static_cast<std::size_t>(config.threads > 0 ? config.threads : 8))
    {
    }
    ~Impl()
    {
        for (const auto& context : m_contexts)
            context->stop();
        m_workers.join();
    }

    int bind(const std::string& address, int port);
    bool run();
    void stop()
    {
        m_stopping = true;
        for (const auto& context : m_contexts)
            context->stop();
    }
    bool running() const { return m_running; }

    // Bytes that requests in flight hold together, bodies and answers: past the cap a new body
    // is refused before it is read.
    bool hold(std::size_t bytes)
    {
        std::size_t held = m_held.load();
        do {
            if (held + bytes > m_config.memoryLimit)
                return false;
        } while (!m_held.compare_exchange_weak(held, held + bytes));
        return true;
    }
    void add(std::size_t bytes) { m_held += bytes; }
    void release(std::size_t bytes) { m_held -= bytes; }

    bool enter(const std::string& peer)
    {
        std::lock_guard lock(m_mutex);
        if (m_open >= m_config.connectionLimit)
            return false;
        int& open = m_perAddress[peer];
        // Behind a reverse proxy every connection comes from the proxy, which holds slow clients
        // itself and sends whole requests: its connections are not capped per address.
        if (!m_config.trustForwardedFor && open >= m_config.connectionsPerAddress) {
            if (open == 0)
                m_perAddress.erase(peer);
            return false;
        }
        ++open;
        ++m_open;
        return true;
    }
    void leave(const std::string& peer)
    {
        std::lock_guard lock(m_mutex);
        --m_open;
        if (--m_perAddress[peer] <= 0)
            m_perAddress.erase(peer);
    }

    const ServerConfig m_config;
    const Handler m_handler;
    const std::chrono::seconds m_toLeave;

private:
    void accept();
    static std::vector<std::unique_ptr<asio::io_context>> makeContexts()
    {
        std::vector<std::unique_ptr<asio::io_context>> contexts;
        for (int i = 0; i < kIoThreads; ++i)
            contexts.push_back(std::make_unique<asio::io_context>());
        return contexts;
    }

    std::mutex m_mutex;
    std::map<std::string, int> m_perAddress;
    int m_open = 0;
    std::atomic<std::size_t> m_held{0};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopping{false};
    std::size_t m_nextContext = 0;

public:
    // One context for each I/O thread: a connection lives on one of them, so its socket's events and
    // its steps never cross to the other thread. (With one context for both, the thread waiting for
    // events was woken by a socket the other was answering on, and the two met on its lock.)
    // Destroyed in reverse: the workers finish first, then the connections their work still
    // holds close while the sockets' context exists.
    std::vector<std::unique_ptr<asio::io_context>> m_contexts = makeContexts();
    tcp::acceptor m_acceptor{*m_contexts.front()};
    asio::steady_timer m_acceptPause{*m_contexts.front()};
    asio::thread_pool m_workers;
};

// One client's connection, from its first byte to its close. Every step runs on the
// connection's I/O thread but the command itself, which runs on a worker.
class Connection final : public std::enable_shared_from_this<Connection>
{
public:
    Connection(HttpServer::Impl& server, tcp::socket socket, std::string peer)
        : m_server(server), m_config(server.m_config), m_socket(std::move(socket)),
          m_timer(m_socket.get_executor()), m_peer(std::move(peer))
    {
    }
    ~Connection()
    {
        releaseHeld();
        m_server.leave(m_peer);
    }

    tcp::socket::executor_type executor() { return m_socket.get_executor(); }

    void start()
    {
        beast::error_code ignored;
        m_socket.set_option(tcp::no_delay(true), ignored);
        m_deadline = Clock::now() + kKeepAliveIdle;
        m_timer.expires_at(Clock::now() + kDeadlineTick);
        m_timer.async_wait([self = shared_from_this()](beast::error_code ec) { self->onTimer(ec); });
        awaitRequest();
    }

private:
    enum class Phase
    {
        Idle,    // between requests: the keep-alive time
        Head,    // the head is arriving
        Body,    // the body is arriving
        Working, // a worker runs the command; no deadline
        Writing, // the answer is leaving
        Closing, // a refusal left; what the client still sends is read and dropped
    };

    std::string_view buffered() const
    {
        auto data = m_buffer.data();
        return {static_cast<const char*>(data.data()), data.size()};
    }

    void onTimer(beast::error_code ec)
    {
        if (ec && ec != asio::error::operation_aborted)
            return;
        if (!m_socket.is_open())
            return;
        if (Clock::now() >= m_deadline.load()) {
            beast::error_code ignored;
            m_socket.close(ignored);
            return;
        }
        // Deadlines move often (each piece of a body, and from a worker while it answers), later and
        // earlier: the timer looks again at least every tick rather than being moved each time.
        m_timer.expires_at(std::min(m_deadline.load(), Clock::now() + kDeadlineTick));
        m_timer.async_wait([self = shared_from_this()](beast::error_code e) { self->onTimer(e); });
    }

    void readMore()
    {
        auto space = m_buffer.prepare(kReadPiece);
        m_socket.async_read_some(space, [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            if (ec)
                return self->close();
            self->m_buffer.commit(n);
            self->proceed(n);
        });
    }

    void awaitRequest()
    {
        m_phase = Phase::Idle;
        m_scanner = {};
        m_deadline = Clock::now() + kKeepAliveIdle;
        proceed(0);
    }

    // Takes what arrived as far as it goes, then reads more or hands the request over.
    void proceed(std::size_t arrived)
    {
        if (m_phase == Phase::Closing)
            return drain(arrived);
        if (m_phase == Phase::Idle && m_buffer.size() > 0) {
            m_phase = Phase::Head;
            m_deadline = Clock::now() + m_config.requestTimeout;
        }
        if (m_phase == Phase::Idle)
            return readMore();
        if (m_phase == Phase::Head) {
            switch (m_scanner.scan(buffered())) {
            case http::HeadScanner::State::More:
                return readMore();
            case http::HeadScanner::State::Refused:
                return refuse(m_scanner.status());
            case http::HeadScanner::State::Complete:
                if (!onHead())
                    return;
            }
        }
        if (m_phase == Phase::Body)
            readBody(arrived);
    }

    // Answers whether the body may be read.
    bool onHead()
    {
        std::string_view head =
            buffered().substr(m_scanner.skipped(), m_scanner.headSize() - m_scanner.skipped());
        int status = 400;
        auto parsed = http::parseHead(head, status);
        if (!parsed) {
            refuse(status);
            return false;
        }
        m_head = std::move(*parsed);
        const std::string* connection = m_head.field("Connection");
        m_keepAlive = m_head.http10 ? connection && http::hasToken(*connection, "keep-alive")
                                    : !(connection && http::hasToken(*connection, "close"));
        // HEAD would run the command as GET does (writes included) and only drop the answer.
        if (!allowedMethod(m_head.method)) {
            refuse(405);
            return false;
        }
        std::string_view path = std::string_view(m_head.target).substr(0, m_head.target.find('?'));
        if (path != HttpServer::kPath) {
            refuse(404);
            return false;
        }
        const std::size_t declared = m_head.contentLength.value_or(0);
        if (declared > m_config.bodyLimit) {
            refuse(413, declared);
            return false;
        }
        if (m_head.method == "POST" && !formBody(m_head)) {
            refuse(415, declared);
            return false;
        }
        // A declared length is held in full before a byte of it is read, so that bodies together
        // never pass the cap however they arrive; a chunked body is held as it grows. A form counts
        // twice: while its command runs, its parameters hold a decoded copy of it.
        m_holdFactor = m_head.method == "POST" ? 2 : 1;
        if (!hold(m_holdFactor * declared)) {
            refuse(503, declared);
            return false;
        }

        if (!startBody(head, declared == 0 && !m_head.chunked)) {
            refuse(400);
            return false;
        }
        m_buffer.consume(m_scanner.headSize());
        m_phase = Phase::Body;
        m_bodyDeadline = m_deadline.load();
        m_bodyArrived = 0;

        const bool bodyToCome = m_parser && !m_parser->is_done() && m_buffer.size() == 0;
        if (const std::string* expect = m_head.field("Expect");
            bodyToCome && expect && http::equalsIgnoringCase(*expect, "100-continue") && !m_head.http10) {
            static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            asio::async_write(m_socket, asio::buffer(kContinue), WholeWrites{},
                              [self = shared_from_this()](beast::error_code e, std::size_t) {
                                  if (e)
                                      return self->close();
                                  self->readBody(0);
                              });
            return false;
        }
        return true;
    }

    // The body parser reads what a body's framing says (a length, chunks) and the head once more. A
    // request without a body has nothing for it to frame: of the head, it would refuse only a
    // Connection list that is not one, which is looked at here instead. Answers whether the head
    // passes.
    bool startBody(std::string_view head, bool bodiless)
    {
        m_parser.reset();
        if (bodiless) {
            return std::none_of(m_head.fields.begin(), m_head.fields.end(), [](const auto& field) {
                return (http::equalsIgnoringCase(field.first, "Connection") ||
                        http::equalsIgnoringCase(field.first, "Proxy-Connection")) &&
                       !beast::http::validate_list(beast::http::opt_token_list{field.second});
            });
        }
        m_parser.emplace();
        m_parser->header_limit(static_cast<std::uint32_t>(head.size() + 1));
        m_parser->body_limit(m_config.bodyLimit);
        m_parser->eager(false);
        beast::error_code ec;
        std::size_t used = m_parser->put(asio::buffer(head.data(), head.size()), ec);
        if (ec || used != head.size() || !m_parser->is_header_done())
            return false;
        m_parser->eager(true);
        return true;
    }

    void readBody(std::size_t arrived)
    {
        m_bodyArrived += arrived;
        m_deadline = m_bodyDeadline + std::chrono::seconds(m_bodyArrived / kBodyBytesPerSecond);
        while (m_parser && !m_parser->is_done()) {
            if (m_buffer.size() == 0)
                return readMore();
            beast::error_code ec;
            std::size_t used = m_parser->put(m_buffer.data(), ec);
            m_buffer.consume(used);
            if (ec == beast::http::error::need_more) {
                if (used == 0)
                    return readMore();
                continue;
            }
            if (ec)
                return refuse(ec == beast::http::error::body_limit ? 413 : 400);
            if (m_head.chunked) {
                std::size_t size = m_holdFactor * m_parser->get().body().size();
                if (size > m_bodyHeld && !hold(size - m_bodyHeld))
                    return refuse(503);
            }
        }
        dispatch();
    }

    bool hold(std::size_t bytes)
    {
        if (!m_server.hold(bytes))
            return false;
        m_bodyHeld += bytes;
        return true;
    }
    void releaseHeld()
    {
        m_server.release(m_bodyHeld + m_answerHeld);
        m_bodyHeld = 0;
        m_answerHeld = 0;
    }

    void dispatch()
    {
        m_phase = Phase::Working;
        m_deadline = Clock::time_point::max();
        m_info = RequestInfo{};
        m_info.peer = m_peer;
        m_info.host = m_head.value("Host");
        m_info.target = std::move(m_head.target);
        m_info.forwardedFor = m_head.value("X-Forwarded-For");
        // A GET's parameters are its query's alone, whatever body it carries.
        m_info.post = m_head.method == "POST";
        if (m_info.post && m_parser)
            m_info.form = m_parser->get().body();
        m_info.bodyInPieces = true;
        // A quick request is answered here, on the I/O thread: handing it to a worker would cost a
        // thread's wake-up, more than its own work.
        if (m_server.m_handler.atOnce && m_info.target.size() + m_info.form.size() <= kAtOnceBytes) {
            std::optional<Reply> reply;
            try {
                reply = m_server.m_handler.atOnce(m_info);
            } catch (const std::exception& error) {
                log::error(m_peer + " - request failed: " + error.what());
                return conclude(std::nullopt);
            }
            if (reply)
                return conclude(std::move(reply));
        }
        // While the worker runs, no operation of the connection is pending but its timer, whose
        // deadline is none: the worker may read and free the request, and start the answer's
        // write itself. That write goes out at once from the worker (Asio tries a write before it
        // waits), so an answer costs no wake-up of an I/O thread; what follows runs on the I/O thread.
        asio::post(m_server.m_workers, [self = shared_from_this()] {
            std::optional<Reply> reply;
            try {
                reply = self->m_server.m_handler.run(self->m_info);
            } catch (const std::exception& error) {
                log::error(self->m_peer + " - request failed: " + error.what());
            }
            self->conclude(std::move(reply));
        });
    }

    // The request is done with: its memory goes before the answer leaves.
    void conclude(std::optional<Reply> reply)
    {
        const std::size_t body = m_parser ? m_parser->get().body().capacity() : 0;
        m_info.form = {};
        m_parser.reset();
        answer(std::move(reply));
        if (body > kTrimAbove)
            trimMemory();
    }

    void answer(std::optional<Reply> reply)
    {
        m_server.release(m_bodyHeld);
        m_bodyHeld = 0;
        if (!reply)
            return refuse(500);
        m_reply = std::move(*reply);
        m_phase = Phase::Writing;
        m_deadline = Clock::now() + m_server.m_toLeave;
        const std::size_t length = m_reply.source ? m_reply.source->size() : m_reply.body.size();
        // The answer counts against the cap while it is held; it is made already, so it is not
        // refused here, but new bodies wait for it to leave.
        m_answerHeld = m_reply.body.size();
        m_server.add(m_answerHeld);
        // Built in the buffer the connection keeps: a short answer costs no allocation for its head.
        m_out.clear();
        m_out += "HTTP/1.1 ";
        appendNumber(m_out, m_reply.status);
        m_out += ' ';
        m_out += reasonPhrase(m_reply.status);
        m_out += "\r\nCache-Control: no-store\r\nContent-Type: ";
        m_out += m_reply.contentType;
        if (m_reply.retryAfter > 0) {
            m_out += "\r\nRetry-After: ";
            appendNumber(m_out, m_reply.retryAfter);
        }
        m_out += "\r\nContent-Length: ";
        appendNumber(m_out, length);
        m_out += "\r\n";
        if (!m_keepAlive)
            m_out += "Connection: close\r\n";
        else if (m_head.http10)
            m_out += "Connection: keep-alive\r\n";
        m_out += "\r\n";
        if (m_reply.source) {
            if (std::vector<std::string_view> parts = m_reply.source->parts(); !parts.empty()) {
                std::vector<asio::const_buffer> buffers{asio::buffer(m_out)};
                for (std::string_view part : parts)
                    buffers.push_back(asio::buffer(part.data(), part.size()));
                asio::async_write(m_socket, buffers, WholeWrites{},
                                  [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                      if (ec)
                                          return self->close();
                                      self->answered();
                                  });
                return;
            }
            m_length = length;
            m_sent = 0;
            asio::async_write(m_socket, asio::buffer(m_out), WholeWrites{},
                              [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                  if (ec)
                                      return self->close();
                                  self->nextPiece();
                              });
            return;
        }
        std::array<asio::const_buffer, 2> both{asio::buffer(m_out), asio::buffer(m_reply.body)};
        asio::async_write(m_socket, both, WholeWrites{},
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec)
                                  return self->close();
                              self->answered();
                          });
    }

    // Each piece leaves before the next is made. A source that gave other than it promised
    // leaves the client unable to tell where the next answer starts: the connection ends.
    void nextPiece()
    {
        if (!m_reply.source->next(m_piece)) {
            if (m_sent != m_length)
                return close();
            return answered();
        }
        m_sent += m_piece.size();
        if (m_sent > m_length)
            return close();
        asio::async_write(m_socket, asio::buffer(m_piece), WholeWrites{},
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec)
                                  return self->close();
                              self->nextPiece();
                          });
    }

    void answered()
    {
        const bool large = m_reply.body.capacity() > kTrimAbove || m_piece.capacity() > kTrimAbove ||
                           m_buffer.capacity() > kTrimAbove;
        m_reply = Reply{};
        m_piece = std::string();
        m_server.release(m_answerHeld);
        m_answerHeld = 0;
        if (m_buffer.capacity() > kKeptBuffer && m_buffer.size() < kKeptBuffer)
            m_buffer.shrink_to_fit();
        if (large)
            asio::post(m_server.m_workers, trimMemory);
        if (!m_keepAlive)
            return finish(4 * kReadPiece);
        m_head = {};
        awaitRequest();
    }

    // Answers an HTTP refusal and ends the connection: what is left of the request cannot be
    // trusted to end where it says.
    void refuse(int status, std::size_t unread = 0)
    {
        log::info(m_peer + " - refused (HTTP " + std::to_string(status) + ")");
        m_parser.reset();
        m_server.release(m_bodyHeld);
        m_bodyHeld = 0;
        m_phase = Phase::Writing;
        m_deadline = Clock::now() + m_config.requestTimeout;
        m_out = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
        if (status == 405)
            m_out += "Allow: GET, POST\r\n";
        if (status == 503)
            m_out += std::string("Retry-After: ") + kRetryAfterSeconds + "\r\n";
        m_out += "Content-Length: 0\r\nConnection: close\r\n\r\n";
        // The rest of a request line or header block that was too long is at most this much.
        const std::size_t most = std::max(unread, http::kTargetLimit + 64 * 1024);
        asio::async_write(m_socket, asio::buffer(m_out), WholeWrites{},
                          [self = shared_from_this(), most](beast::error_code ec, std::size_t) {
                              if (ec)
                                  return self->close();
                              self->finish(most);
                          });
    }

    // Closes for sending, then reads and drops what the peer still sends, so that closing does
    // not reset the connection before the peer has read the answer.
    void finish(std::size_t most)
    {
        beast::error_code ignored;
        m_socket.shutdown(tcp::socket::shutdown_send, ignored);
        m_phase = Phase::Closing;
        m_deadline = Clock::now() + m_config.requestTimeout;
        m_dropLimit = most + m_buffer.size();
        m_buffer.consume(m_buffer.size());
        m_buffer.shrink_to_fit();
        drain(0);
    }

    void drain(std::size_t arrived)
    {
        m_buffer.consume(m_buffer.size());
        if (arrived >= m_dropLimit)
            return close();
        m_dropLimit -= arrived;
        readMore();
    }

    void close()
    {
        beast::error_code ignored;
        m_socket.shutdown(tcp::socket::shutdown_both, ignored);
        m_socket.close(ignored);
        m_timer.cancel();
    }

    HttpServer::Impl& m_server;
    const ServerConfig& m_config;
    tcp::socket m_socket;
    asio::steady_timer m_timer;
    const std::string m_peer;
    Phase m_phase = Phase::Idle;
    // Read by the timer on the I/O thread while a worker starts the answer.
    std::atomic<Clock::time_point> m_deadline{Clock::time_point()};
    Clock::time_point m_bodyDeadline;
    std::size_t m_bodyArrived = 0;
    std::size_t m_dropLimit = 0;
    beast::flat_buffer m_buffer;
    http::HeadScanner m_scanner;
    http::RequestHead m_head;
    bool m_keepAlive = false;
    std::optional<BodyParser> m_parser;
    std::size_t m_bodyHeld = 0;
    std::size_t m_holdFactor = 1;
    std::size_t m_answerHeld = 0;
    RequestInfo m_info;
    Reply m_reply;
    std::string m_out;
    std::string m_piece;
    std::size_t m_sent = 0;
    std::size_t m_length = 0;
};

int HttpServer::Impl::bind(const std::string& address, int port)
{
    beast::error_code ec;
    tcp::resolver resolver(*m_contexts.front());
    auto found = resolver.resolve(address, std::to_string(port),
                                  tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec)
        return -1;
    for (const auto& entry : found) {
        tcp::endpoint endpoint = entry.endpoint();
        m_acceptor.open(endpoint.protocol(), ec);
        if (ec)
            continue;
        // SO_REUSEADDR allows a quick restart over connections in TIME_WAIT; SO_REUSEPORT would
        // let a second server bind the same port and take half of the requests to its own
        // database, so it is never set.
        m_acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
        m_acceptor.bind(endpoint, ec);
        if (!ec)
            m_acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (!ec)
            return m_acceptor.local_endpoint().port();
        beast::error_code ignored;
        m_acceptor.close(ignored);
    }
    return -1;
}

void HttpServer::Impl::accept()
{
    // The connections take the I/O threads in turn.
    asio::io_context& home = *m_contexts[m_nextContext++ % m_contexts.size()];
    m_acceptor.async_accept(home, [this](beast::error_code ec, tcp::socket socket) {
        if (!m_acceptor.is_open() || ec == asio::error::operation_aborted)
            return;
        if (ec) {
            // Out of descriptors or memory: accepting again at once would spin; the connections
            // that end meanwhile make room.
            m_acceptPause.expires_after(std::chrono::milliseconds(50));
            m_acceptPause.async_wait([this](beast::error_code) { accept(); });
            return;
        }
        beast::error_code ignored;
        auto remote = socket.remote_endpoint(ignored);
        std::string peer = ignored ? std::string() : remote.address().to_string();
        if (enter(peer)) {
            // Started on its own thread, as every later step of it runs.
            auto connection = std::make_shared<Connection>(*this, std::move(socket), std::move(peer));
            asio::post(connection->executor(), [connection] { connection->start(); });
        } else
            socket.close(ignored);
        accept();
    });
}

bool HttpServer::Impl::run()
{
    if (!m_acceptor.is_open())
        return false;
    accept();
    // A thread whose context holds no connection yet waits for one rather than ending.
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> waiting;
    for (const auto& context : m_contexts)
        waiting.push_back(asio::make_work_guard(*context));
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < m_contexts.size(); ++i)
        threads.emplace_back([context = m_contexts[i].get()] {
            // Told apart from the workers in top -H, and by the benchmarks that count its time.
            ::pthread_setname_np(::pthread_self(), kIoThreadName);
            context->run();
        });
    m_running = true;
    if (!m_stopping)
        m_contexts.front()->run();
    for (std::thread& thread : threads)
        thread.join();
    m_running = false;
    return m_stopping;
}

HttpServer::HttpServer(const ServerConfig& config, Handler handler)
    : m_impl(std::make_unique<Impl>(config, std::move(handler)))
{
}

HttpServer::~HttpServer() = default;

int HttpServer::bind(const std::string& address, int port)
{
    return m_impl->bind(address, port);
}

std::string HttpServer::bindError(const std::string& address, int port)
{
    // The reason is the system's; the same bind again tells it.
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
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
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
    return m_impl->run();
}

void HttpServer::stop()
{
    m_impl->stop();
}

bool HttpServer::running() const
{
    return m_impl->running();
}

} // namespace nolt
