/*
 * Exercises the server's limits from the bottom up. RateLimiter is driven with explicit time
 * points. Harness tests then check the per-address and per-account login-failure limits, the
 * open-request and key-check limits, the hash slots and the per-key machine cap, using the
 * service's answers and its hash counters. The UnderAttack fixture serves a real HttpServer on a
 * system-chosen loopback port. Raw sockets bound to chosen 127.x.y.z source addresses send slow,
 * oversized, malformed or pipelined requests, while a client on another address must still be
 * answered and resident memory stays under config.memoryLimit.
 */
#include "http/http_server.h"
#include "server_harness.h"
#include "service/rate_limiter.h"
#include "wire/text.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own, declared by hand: GCC installs no header for it.
extern "C" void __sanitizer_purge_allocator();
#endif

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace nolt::test {
namespace {

using namespace std::chrono_literals;

TEST(RateLimiter, RefusesPastTheLimitForAPauseThatGrows)
{
    // With a limit of 3, the count at t0+2s is the third and reaches the limit; from then on a is
    // refused, and the fourth count at t0+3s reports the refusal.
    RateLimiter limiter(3);
    // Every call is given its time, so the test steps through fixed points starting a day after
    // the clock's zero.
    const auto t0 = RateLimiter::Clock::time_point() + 24h;
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(limiter.count("a", t0 + i * 1s)) << i;
    EXPECT_TRUE(limiter.refused("a", t0 + 3s));
    EXPECT_TRUE(limiter.count("a", t0 + 3s));
    EXPECT_FALSE(limiter.refused("b", t0 + 3s)) << "other keys go on";
    EXPECT_FALSE(limiter.refused("a", t0 + 2s + 1min)) << "first pause: a minute";
    for (int i = 0; i < 3; ++i)
        limiter.count("a", t0 + 2min + i * 1s);
    // Reaching the limit again with counts at 2min to 2min+2s doubles the pause: still refused 119
    // s after the last of them, free at 120 s.
    EXPECT_TRUE(limiter.refused("a", t0 + 2min + 2s + 119s)) << "second pause: two minutes";
    EXPECT_FALSE(limiter.refused("a", t0 + 2min + 2s + 120s));
    // Events spread over minutes never reach the limit.
    RateLimiter slow(3);
    // Any three of these events span 62 s, so count never reports a refusal.
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(slow.count("a", t0 + i * 31s)) << i;
    // A limit of 0 turns counting off: even 100 events at one instant are never refused.
    RateLimiter off(0);
    for (int i = 0; i < 100; ++i)
        EXPECT_FALSE(off.count("a", t0));
}

ServerConfig limited()
{
    // Ten wrong logins allowed per address and twenty per account, each counted on its own.
    ServerConfig config = Harness::testConfig();
    config.loginFailures = 10;
    config.accountFailures = 20;
    return config;
}

TEST(Limits, AFloodOfWrongLoginsIsRefusedWithoutHashingWhileAnotherAddressLogsIn)
{
    Harness h(limited());
    h.registerUser("author@example.com", "right");
    const std::string wrong = "&checkLogin=yes&username=author%40example.com&password=" + md5Hex("guess");
    const std::string right = "&checkLogin=yes&username=author%40example.com&password=" + md5Hex("right");
    // hashesRun counts the password hashes actually run, so its difference shows which attempts
    // were checked at all.
    long before = h.service().accounts().hashesRun();
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(h.open(wrong, "203.0.113.9"), "no");
    EXPECT_EQ(h.service().accounts().hashesRun() - before, 10) << "only the first ten were checked";
    EXPECT_EQ(h.open(right, "203.0.113.9"), "no") << "the address is refused, right or wrong";
    EXPECT_EQ(h.open(right, "198.51.100.7").substr(0, 3), "yes");
    EXPECT_EQ(h.open("&getServerDetails=yes", "203.0.113.9").substr(0, 3), "yes") << "open commands go on";
}

TEST(Limits, AnAccountRefusesFreshGuessesOnlyAfterFarMoreFailuresFromEverywhere)
{
    Harness h(limited());
    h.registerUser("author@example.com", "right");
    const std::string wrong = "&checkLogin=yes&username=author%40example.com&password=" + md5Hex("guess");
    const std::string right = "&checkLogin=yes&username=author%40example.com&password=" + md5Hex("right");
    // This address logs in before any failure, which is what lets it go on at the end.
    ASSERT_EQ(h.open(right, "198.51.100.7").substr(0, 3), "yes");
    // Nine failures from each of two addresses: under both limits.
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(h.open(wrong, i % 2 ? "203.0.113.1" : "203.0.113.2"), "no");
    // 18 failures are under the account's 20, so a new address still logs in.
    EXPECT_EQ(h.open(right, "198.51.100.8").substr(0, 3), "yes");
    // Five more guesses from five new addresses bring the account to 23 failures, past its 20,
    // while no address comes near its own 10.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(h.open(wrong, "203.0.113." + std::to_string(10 + i)), "no");
    long before = h.service().accounts().hashesRun();
    // A guess from yet another address, one with no failures of its own, meets the account's
    // limit.
    EXPECT_EQ(h.open(wrong, "203.0.113.99"), "no");
    EXPECT_EQ(h.service().accounts().hashesRun(), before) << "refused without checking";
    EXPECT_EQ(h.open(right, "198.51.100.7").substr(0, 3), "yes") << "a session that proved itself goes on";
}

TEST(Limits, OpenCommandsAreLimitedPerAddress)
{
    ServerConfig config = Harness::testConfig();
    // Three open requests per address, and four key checks per address counted apart from them.
    config.openRequests = 3;
    config.keyChecks = 4;
    Harness h(config);
    h.seed();
    auto reg = [&](int n, const std::string& ip) {
        return h.open(
            "&register=yes&username=u" + std::to_string(n) + "%40example.com&password=" + md5Hex("p"), ip);
    };
    EXPECT_EQ(reg(1, "203.0.113.9"), "yes");
    EXPECT_EQ(reg(2, "203.0.113.9"), "yes");
    // Registration and a password reminder share one open-request count: this is the third request
    // from 203.0.113.9.
    EXPECT_EQ(h.open("&forgotPassword=yes&email=author%40example.com", "203.0.113.9"), "yes");
    // The fourth open request from this address, and those after it, get a no whatever the
    // command.
    EXPECT_EQ(reg(3, "203.0.113.9"), "no");
    EXPECT_EQ(h.open("&forgotPassword=yes&email=u1%40example.com", "203.0.113.9"), "no");
    EXPECT_EQ(reg(4, "198.51.100.7"), "yes");

    const std::string check =
        "&checkKey=yes&account=author%40example.com&program=Alpha&key=K-ANN&winUsername=w";
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(h.open(check, "203.0.113.9").substr(0, 3), "yes") << i;
    EXPECT_EQ(h.open(check, "203.0.113.9"), "no");
    EXPECT_EQ(h.open(check, "198.51.100.7").substr(0, 3), "yes");
    // The last two log lines are the two checks just made, newest last; a refused check is logged
    // with its reason.
    auto log = capturedLog();
    EXPECT_NE(log.back().find(" info 198.51.100.7 checkKey yes (ok) "), std::string::npos) << log.back();
    EXPECT_NE(log[log.size() - 2].find(" info 203.0.113.9 checkKey no (rate limited) "), std::string::npos);
}

TEST(Limits, AtMostTheSlotsOfPasswordHashesRunAtOnce)
{
    ServerConfig config = Harness::testConfig();
    // Interactive cost makes each hash slow enough for six concurrent guesses to overlap, and
    // hashSlots 2 lets only two of them run at once.
    config.hashCost = HashCost::Interactive;
    config.hashSlots = 2;
    Harness h(config);
    h.registerUser("author@example.com", "right");
    std::vector<std::thread> guessers;
    // Six guesses from six addresses, so no per-address limit stops any of them before its hash.
    for (int t = 0; t < 6; ++t)
        guessers.emplace_back([&h, t] {
            EXPECT_EQ(h.open("&checkLogin=yes&username=author%40example.com&password=" + md5Hex("guess"),
                             "203.0.113." + std::to_string(t)),
                      "no");
        });
    for (std::thread& guesser : guessers)
        guesser.join();
    // Seven hashes: the six guesses and the one run when the account was registered.
    EXPECT_EQ(h.service().accounts().hashesRun(), 7);
    EXPECT_LE(h.service().accounts().mostHashesAtOnce(), 2);
}

TEST(Limits, AKeyRecordsAtMostItsCapOfMachinesWithBoundedFields)
{
    ServerConfig config = Harness::testConfig();
    // At most 50 machine records are kept per key.
    config.keyMachines = 50;
    Harness h(config);
    h.seed();
    auto check = [&](const std::string& win, const std::string& ip) {
        return h.open(
            "&checkKey=yes&account=author%40example.com&program=Alpha&key=K-ANN&winUsername=" + enc(win), ip);
    };
    // 1000 checks, each with a new Windows user name and address; for example, i = 260 sends
    // user260 from 10.5.1.10. Every one is answered yes.
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(check("user" + std::to_string(i),
                        "10.5." + std::to_string(i / 250) + "." + std::to_string(i % 250))
                      .substr(0, 3),
                  "yes")
            << i;
    Plain list = parseDocument(h.call("&getIPList=yes&key=K-ANN&client=Ann&program=Alpha"));
    // Of the 1001 machines (the seeded one and these 1000), only 50 records of ten pairs each are
    // kept.
    EXPECT_EQ(list.group("IPS")->size(), 50u * 10);
    // Machines past the cap still meet the key's use amount.
    ASSERT_EQ(
        h.call(
            "&saveKey=yes&newExpirationDate=0&newUseAmount=50&newBanned=No&programID=1&clientID=1&key=K-ANN"),
        "yes");
    EXPECT_EQ(parseDocument(check("one more", "10.6.0.1")).value("CHECK", "result"), "useAmount");
    EXPECT_EQ(parseDocument(check("user3", "10.5.0.3")).value("CHECK", "result"), "ok");
    // A 257-character Windows user name gets a bare no, with no CHECK group at all.
    EXPECT_EQ(check(std::string(257, 'w'), "10.7.0.1"), "no");
}

// A raw client on a loopback address of its own choosing, so tests can tell attackers and
// honest callers apart by address as the server does.
class Raw
{
public:
    Raw(const char* from, int port)
    {
        m_sock = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        ::bind(m_sock, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(static_cast<uint16_t>(port));
        remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_sock, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0;
    }
    ~Raw() { ::close(m_sock); }
    bool connected() const { return m_connected; }
    // The server ended the connection: readAll() met its end, not the minute.
    bool closed() const { return m_closed; }
    // MSG_NOSIGNAL makes a send to a connection the server already closed return an error instead
    // of raising SIGPIPE in the test process.
    void send(const std::string& text) { ::send(m_sock, text.data(), text.size(), MSG_NOSIGNAL); }
    // What arrives until text is among it, within a generous minute.
    std::string readUntil(const std::string& text)
    {
        std::string out;
        auto until = std::chrono::steady_clock::now() + 60s;
        char buffer[4096];
        // Polling in one-second steps lets the deadline be checked even while nothing arrives; a
        // recv of 0 (peer closed) or an error ends the read early.
        while (out.find(text) == std::string::npos && std::chrono::steady_clock::now() < until) {
            pollfd fd{m_sock, POLLIN, 0};
            if (::poll(&fd, 1, 1000) <= 0)
                continue;
            ssize_t n = ::recv(m_sock, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }
    // Everything until the server closes, within a generous minute.
    std::string readAll()
    {
        std::string out;
        auto until = std::chrono::steady_clock::now() + 60s;
        char buffer[4096];
        while (std::chrono::steady_clock::now() < until) {
            pollfd fd{m_sock, POLLIN, 0};
            if (::poll(&fd, 1, 1000) <= 0)
                continue;
            ssize_t n = ::recv(m_sock, buffer, sizeof buffer, 0);
            // Only here is m_closed set, so closed() being false after readAll means the minute
            // ran out with the connection still open.
            if (n <= 0) {
                m_closed = true;
                break;
            }
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }
    std::string get(const std::string& target)
    {
        // Connection: close lets readAll end when the server closes after its one answer.
        send("GET " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
        return readAll();
    }

private:
    int m_sock = -1;
    bool m_connected = false;
    bool m_closed = false;
};

class UnderAttack : public ::testing::Test
{
protected:
    // Builds a fresh harness for config and serves it. Port 0 lets the system choose a free port,
    // and the spin on running() keeps the test from connecting before the serving thread is up.
    void start(ServerConfig config)
    {
        m_harness = std::make_unique<Harness>(config);
        m_http = std::make_unique<HttpServer>(m_harness->service().config(), handlerOf(m_harness->service()));
        m_port = m_http->bind("127.0.0.1", 0);
        ASSERT_GT(m_port, 0);
        m_thread = std::thread([this] { m_http->run(); });
        while (!m_http->running())
            std::this_thread::yield();
    }
    // Stops the server only if start created one, then waits for the serving thread to end.
    void TearDown() override
    {
        if (m_http)
            m_http->stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    // The body is whatever follows the first blank line. For a connection that carried several
    // answers, it keeps everything after the first head; a reply with no complete head gives an
    // empty string.
    std::string body(const std::string& response)
    {
        std::size_t end = response.find("\r\n\r\n");
        return end == std::string::npos ? std::string() : response.substr(end + 4);
    }
    const std::string base = "/NoltSystem/index.php?access=yes";
    std::unique_ptr<Harness> m_harness;
    std::unique_ptr<HttpServer> m_http;
    std::thread m_thread;
    int m_port = 0;
};

TEST_F(UnderAttack, TwoHundredSlowConnectionsLeaveRoomForAnotherClient)
{
    ServerConfig config = Harness::testConfig();
    // Two seconds per request, so the 200 unfinished requests end well within the minute that
    // readAll waits.
    config.requestTimeout = 2s;
    start(config);
    std::vector<std::unique_ptr<Raw>> slow;
    for (int i = 0; i < 200; ++i) {
        slow.push_back(std::make_unique<Raw>("127.0.0.1", m_port));
        slow.back()->send("GET /NoltSystem/index.php?acc");
    }
    Raw honest("127.0.0.2", m_port);
    ASSERT_TRUE(honest.connected());
    EXPECT_EQ(body(honest.get(base + "&getServerDetails=yes")).substr(0, 12), "yes\n[SERVER]");
    // Past the address's share, connections are closed at once; the rest when their time is up.
    for (auto& connection : slow)
        EXPECT_EQ(connection->readAll(), "");
}

// Loopback addresses beyond 127.0.0.x, one per attacking connection.
std::string attacker(int i)
{
    return "127.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
}

// A size the kernel reports for this process ("VmRSS:", "VmHWM:"), in bytes.
std::size_t statusBytes(std::string_view field)
{
    // Lines read like "VmRSS:   1234 kB": stoull skips the blanks and stops at " kB", and that
    // count times 1024 is bytes. A field that is not found gives 0.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field))
            return std::stoull(line.substr(field.size())) * 1024;
    return 0;
}

std::size_t residentBytes()
{
    return statusBytes("VmRSS:");
}

// Each connection is a descriptor in this process and one in the server's.
void allowManyDescriptors()
{
    // Raises the soft limit on open descriptors to the hard limit, since a thousand connections
    // here need about two thousand.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

TEST_F(UnderAttack, AThousandTricklingAddressesLeaveAnotherClientAnsweredEachTime)
{
    allowManyDescriptors();
    ServerConfig config = Harness::testConfig();
    config.requestTimeout = 600s; // the trickle outlasts the test; the front must hold it anyway
    start(config);
    constexpr int kConnections = 1000;
    std::vector<std::unique_ptr<Raw>> slow;
    // Each connection has its own source address, so no per-address share closes any of them, and
    // all 1000 must connect.
    for (int i = 0; i < kConnections; ++i) {
        slow.push_back(std::make_unique<Raw>(attacker(i).c_str(), m_port));
        ASSERT_TRUE(slow.back()->connected()) << i;
        // Half stop inside a head, half inside a body they declared whole.
        if (i % 2 == 0)
            slow.back()->send("GET " + base + "&getServer");
        else
            slow.back()->send("POST " + base + " HTTP/1.1\r\nHost: x\r\nContent-Length: 65536\r\n\r\nuser");
    }
    for (int round = 0; round < 3; ++round) {
        for (auto& connection : slow)
            connection->send("x");
        Raw honest("127.0.0.2", m_port);
        EXPECT_EQ(body(honest.get(base + "&getServerDetails=yes")).substr(0, 12), "yes\n[SERVER]") << round;
    }
}

TEST_F(UnderAttack, DeclaredBodiesPastTheMemoryCapAreRefusedBeforeTheyAreRead)
{
    ServerConfig config = Harness::testConfig();
    config.requestTimeout = 2s;
    start(config);
    const std::size_t declared = config.bodyLimit;
    // A form counts twice: its bytes, and its parameters decoded while its command runs.
    const std::size_t fit = config.memoryLimit / (2 * declared);
    std::vector<std::unique_ptr<Raw>> heads;
    // Each connection, from its own address, declares a full bodyLimit body and sends only its
    // first 64 KiB.
    for (std::size_t i = 0; i < fit + 17; ++i) {
        heads.push_back(std::make_unique<Raw>(attacker(static_cast<int>(i)).c_str(), m_port));
        heads.back()->send("POST " + base + " HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                           std::to_string(declared) + "\r\n\r\n" + std::string(64 * 1024, 'a'));
    }
    // A request without a body still goes through.
    EXPECT_EQ(body(Raw("127.0.0.2", m_port).get(base + "&getServerDetails=yes")).substr(0, 12),
              "yes\n[SERVER]");
    // Any answer that comes must carry Retry-After, and exactly 17 must be 503s. The rest end
    // empty when their two-second request time runs out.
    std::size_t refused = 0;
    for (auto& head : heads) {
        std::string answer = head->readAll();
        if (answer.starts_with("HTTP/1.1 503"))
            ++refused;
        if (!answer.empty())
            EXPECT_NE(answer.find("\r\nRetry-After: "), std::string::npos);
    }
    EXPECT_EQ(refused, 17u);
    // The server runs in this process: what it took for the bodies is what arrived, not what
    // was declared.
    EXPECT_LT(residentBytes(), config.memoryLimit);
}

// Each short pair would cost far more decoded than the bytes that carry it: the forms are refused
// by their count before one is decoded, and together cost their bodies alone.
TEST_F(UnderAttack, FormsOfMillionsOfShortParametersLeaveTheProcessUnderTheMemoryCap)
{
    ServerConfig config = Harness::testConfig();
    start(config);
    std::string pairs;
    pairs.reserve(config.bodyLimit);
    // A pair is at most 8 bytes ("p99999=&"), so stopping with 16 bytes to spare keeps the body
    // under bodyLimit.
    for (int i = 0; pairs.size() + 16 < config.bodyLimit; ++i)
        pairs += "p" + std::to_string(i % 100000) + "=&";
    // Over 3.8 million parameters in a single body.
    ASSERT_GT(std::count(pairs.begin(), pairs.end(), '&'), 3800000);
    const std::string head =
        "POST " + base +
        " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " + std::to_string(pairs.size()) +
        "\r\n\r\n";
    // Resident size before the forms. Writing 5 to clear_refs then resets the kernel's peak
    // (VmHWM) to the current size, so the peak read later covers only what follows.
    const std::size_t before = residentBytes();
    std::ofstream("/proc/self/clear_refs") << "5";
    std::vector<std::string> answers(8);
    std::vector<std::thread> senders;
    // Eight forms at once, each from its own address, each sent whole and then read until the
    // server closes.
    for (std::size_t i = 0; i < answers.size(); ++i)
        senders.emplace_back([&, i] {
            Raw form(attacker(static_cast<int>(i)).c_str(), m_port);
            form.send(head);
            form.send(pairs);
            answers[i] = form.readAll();
        });
    for (std::thread& sender : senders)
        sender.join();
    for (const std::string& answer : answers) {
        // Each form gets a normal 200 answer whose body is a bare no; none is refused at the HTTP
        // level.
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer.substr(0, 40);
        EXPECT_EQ(body(answer), "no");
    }
    // What the forms added to the process, the test's own copy included (the process held the
    // harness and the tests before it, more so under the sanitizer): under the cap at its peak,
    // and little of it kept. Unbounded, 8 such forms took 3 GB and kept 2.4 GB.
    const std::size_t peak = statusBytes("VmHWM:"); // since the reset above
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer holds freed blocks back for a while (up to 256 MB) to catch late uses: what the
    // server keeps is what is left once they went.
    __sanitizer_purge_allocator();
#endif
    const std::size_t after = residentBytes();
    // The forms' added peak must stay under the cap, and what remains afterwards must be under
    // half of it.
    EXPECT_LT(peak - before, config.memoryLimit) << before << " " << peak << " " << after;
    EXPECT_LT(after, before + config.memoryLimit / 2) << before << " " << peak << " " << after;
}

// A declared length buys no time: a body that stops coming is cut when the request's time is up,
// not after the second per 64 KiB that its length would have been granted (512 s for 32 MiB).
TEST_F(UnderAttack, ABodyGetsTimeForTheBytesThatCameNotForItsDeclaredLength)
{
    ServerConfig config = Harness::testConfig();
    config.requestTimeout = 1s;
    start(config);
    Raw slow("127.0.0.1", m_port);
    // 33554432 is the declared 32 MiB; only the 14 bytes of "userExists=yes" ever arrive.
    slow.send("POST " + base + " HTTP/1.1\r\nHost: x\r\nContent-Length: 33554432\r\n\r\nuserExists=yes");
    EXPECT_EQ(slow.readAll(), "");
    // The server itself ended the connection after its one-second request time, well before
    // readAll's minute.
    EXPECT_TRUE(slow.closed());
}

// A kept-alive connection that asks nothing more is closed after its idle time, as is one whose
// answer went out: neither holds a socket for good.
TEST_F(UnderAttack, AnIdleKeptAliveConnectionIsClosed)
{
    start(Harness::testConfig());
    Raw client("127.0.0.1", m_port);
    // Without Connection: close, the connection stays open after the answer.
    client.send("GET " + base + "&userExists=yes&username=a%40b.c HTTP/1.1\r\nHost: x\r\n\r\n");
    // For an unknown user the body is no, so reading up to it takes exactly this one answer.
    EXPECT_EQ(client.readUntil("\r\n\r\nno").substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_EQ(client.readAll(), "");
    EXPECT_TRUE(client.closed());
}

TEST_F(UnderAttack, AClientThatExpectsContinueIsToldToSendItsBody)
{
    start(Harness::testConfig());
    Raw client("127.0.0.1", m_port);
    const std::string form = "getServerDetails=yes";
    client.send("POST " + base + " HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nConnection: close\r\n" +
                "Content-Length: " + std::to_string(form.size()) + "\r\n\r\n");
    // The interim 100 Continue comes after the head alone, before any body is sent; readUntil
    // stops at its blank line.
    EXPECT_EQ(client.readUntil("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
    client.send(form);
    std::string answer = client.readAll();
    EXPECT_EQ(answer.substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_EQ(body(answer).substr(0, 12), "yes\n[SERVER]");
}

TEST_F(UnderAttack, AWrongPasswordFloodLeavesAnotherClientAnswered)
{
    ServerConfig config = Harness::testConfig();
    config.hashCost = HashCost::Interactive;
    config.loginFailures = 10;
    start(config);
    const std::string creds = "&username=author%40example.com&password=" + md5Hex("right");
    ASSERT_EQ(body(Raw("127.0.0.2", m_port).get(base + "&register=yes" + creds)), "yes");
    ASSERT_EQ(body(Raw("127.0.0.2", m_port).get(base + "&addProgram=yes&program=P" + creds)), "yes");
    ASSERT_EQ(body(Raw("127.0.0.2", m_port).get(base + "&addClient=yes&program=P&newName=Ann" + creds)),
              "yes");

    std::atomic<bool> done{false};
    std::vector<std::thread> flood;
    for (int t = 0; t < 16; ++t)
        flood.emplace_back([&] {
            while (!done)
                Raw("127.0.0.1", m_port)
                    .get(base + "&checkLogin=yes&username=author%40example.com&password=" + md5Hex("guess"));
        });
    std::string answer =
        body(Raw("127.0.0.3", m_port).get(base + "&getClientData=yes&client=Ann&program=P" + creds));
    done = true;
    for (std::thread& thread : flood)
        thread.join();
    // 17 characters: yes, a newline, [CLIENTINFO] and a newline.
    EXPECT_EQ(answer.substr(0, 17), "yes\n[CLIENTINFO]\n");
}

// A quick read has a connection of its own: a writer holding the database (a batch slice, a backup
// being read) holds it up not at all, and it sees every write committed before it, a later one too.
TEST_F(UnderAttack, AQuickReadIsAnsweredWhileTheDatabaseIsHeldAndSeesEachCommittedWrite)
{
    start(Harness::testConfig());
    if (m_harness->service().database().isPostgres())
        GTEST_SKIP() << "on PostgreSQL every request goes to a worker";
    const std::string creds = "&username=author%40example.com&password=" + md5Hex("right");
    auto call = [&](const std::string& query) {
        return body(Raw("127.0.0.2", m_port).get(base + query + creds));
    };
    // save ends with newCity=, so save + "Town" sets the city.
    const std::string save = "&saveClient=yes&program=P&clientID=1&newName=Ann&newEmail=&newHomePhone=&"
                             "newCellPhone=&newAddress=&newState=&newZip=&newCountry=&newBanned=No&newCity=";
    const std::string read = "&getClientData=yes&client=Ann&program=P";
    ASSERT_EQ(call("&register=yes"), "yes");
    ASSERT_EQ(call("&addProgram=yes&program=P"), "yes");
    ASSERT_EQ(call("&addClient=yes&program=P&newName=Ann"), "yes");
    ASSERT_EQ(call(save + "Town"), "yes");

    // Holding the database's TurnLock here does what a writer holding the database does.
    TurnLock& database = m_harness->service().database().mutex();
    std::unique_lock hold(database);
    std::atomic<bool> answered{false};
    std::string held;
    std::thread reader([&] {
        held = call(read);
        answered = true;
    });
    // Either the answer comes, or the request waits for the lock held here.
    while (!answered && database.waiting() == 0)
        std::this_thread::yield();
    // Read before unlocking: true only if the read finished while the lock was still held here.
    const bool answeredWhileHeld = answered;
    // Unlocking lets a read that did wait go on, so the join below cannot hang.
    hold.unlock();
    reader.join();
    EXPECT_TRUE(answeredWhileHeld);
    // The read saw Town, which was committed before the lock was taken.
    EXPECT_EQ(parseDocument(held).value("CLIENTINFO", "city"), "Town");

    // A write made after the lock was released is seen by the next quick read too.
    ASSERT_EQ(call(save + "Ville"), "yes");
    EXPECT_EQ(parseDocument(call(read)).value("CLIENTINFO", "city"), "Ville");
}

TEST_F(UnderAttack, RequestsThatCouldBeReadTwoWaysAreRefusedAndTheConnectionCloses)
{
    start(Harness::testConfig());
    const std::string details = base + "&getServerDetails=yes";
    const std::string get = "GET " + details + " HTTP/1.1\r\nHost: localhost\r\n";
    const std::string post = "POST " + base + " HTTP/1.1\r\nHost: localhost\r\n";
    // Each request can be framed two ways or is malformed: a space before a colon, two
    // Content-Length fields (even equal ones), Content-Length beside chunked, bare CR or LF, NUL
    // or control bytes, folded lines, a missing or second Host, and so on. Each expects its status
    // and a closed connection.
    struct Case
    {
        std::string request;
        const char* status;
    } cases[] = {
        {post + "Content-Length : 20\r\n\r\ngetServerDetails=yes", "400"},
        {post + "Content-Length: 20\r\nContent-Length: 3\r\n\r\ngetServerDetails=yes", "400"},
        {post + "Content-Length: 20\r\nContent-Length: 20\r\n\r\ngetServerDetails=yes", "400"},
        {post + "Content-Length: 20\r\nTransfer-Encoding: "
                "chunked\r\n\r\n14\r\ngetServerDetails=yes\r\n0\r\n\r\n",
         "400"},
        {post + "Content-Length: -1\r\n\r\n", "400"},
        {post + "Content-Length: 0x14\r\n\r\n", "400"},
        {get + "X-Note: a\rb\r\n\r\n", "400"},
        {get + "X-Note: a" + '\0' + "b\r\n\r\n", "400"},
        {get + "X-No" + '\0' + "te: ab\r\n\r\n", "400"},
        {get + "X-Note: a\x01b\r\n\r\n", "400"},
        {get + "X-Note: a\r\n folded\r\n\r\n", "400"},
        {get + "X-Note: a\n\r\n", "400"},
        {"GET " + base + '\0' + " HTTP/1.1\r\nHost: localhost\r\n\r\n", "400"},
        {"GET /NoltSystem/index.php?access=yes &getServerDetails=yes HTTP/1.1\r\nHost: localhost\r\n\r\n",
         "400"},
        {"GET " + details + " HTTP/1.1\r\n\r\n", "400"},
        {get + "Host: elsewhere\r\n\r\n", "400"},
        {get + "Connection: close keep-alive\r\n\r\n", "400"},
        {get + "Proxy-Connection: a;b\r\n\r\n", "400"},
        {"POST " + base + " HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "400"},
        {post + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", "501"},
        {"GET " + details + " HTTP/2.0\r\nHost: localhost\r\n\r\n", "505"},
        {"GET " + details + "\r\n\r\n", "400"},
        {get + std::string(20000, 'X') + ": y\r\n\r\n", "431"},
        {"GET " + base + "&x=" + std::string(1024 * 1024, 'a') + " HTTP/1.1\r\nHost: localhost\r\n\r\n",
         "414"},
        {"GET /NoltSystem/other.php HTTP/1.1\r\nHost: localhost\r\n\r\n", "404"},
        {post + "Content-Type: text/plain\r\nContent-Length: 20\r\n\r\ngetServerDetails=yes", "415"},
        {post + "Content-Length: 40000000\r\n\r\n", "413"},
    };
    for (const Case& c : cases) {
        Raw client("127.0.0.1", m_port);
        client.send(c.request);
        std::string answer = client.readAll();
        // Twelve characters: "HTTP/1.1 " and the three-digit status.
        EXPECT_EQ(answer.substr(0, 12), std::string("HTTP/1.1 ") + c.status) << c.request.substr(0, 80);
        EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << c.request.substr(0, 80);
        EXPECT_TRUE(client.closed()) << c.request.substr(0, 80);
    }
    // A head of 100 lines is whole (its request line aside); one more line is refused.
    std::string fields;
    // 98 fields, plus Host in get and Connection at the end, make 100 header lines, answered 200;
    // with X-More they are 101, refused with 431.
    for (int i = 0; i < 98; ++i)
        fields += "X-" + std::to_string(i) + ": y\r\n";
    for (auto [extra, status] : {std::pair{"", "200"}, std::pair{"X-More: y\r\n", "431"}}) {
        Raw client("127.0.0.1", m_port);
        client.send(get + fields + extra + "Connection: close\r\n\r\n");
        EXPECT_EQ(client.readAll().substr(0, 12), std::string("HTTP/1.1 ") + status);
    }
    // A chunked body is read as the body it spells.
    Raw chunked("127.0.0.1", m_port);
    // Chunk sizes are hex: a is 10, and "getServerD" and "etails=yes" are ten bytes each, together
    // "getServerDetails=yes".
    chunked.send(post + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                        "a\r\ngetServerD\r\na\r\netails=yes\r\n0\r\n\r\n");
    EXPECT_EQ(body(chunked.readAll()).substr(0, 12), "yes\n[SERVER]");

    // Requests sent back to back on one connection are each answered, in order.
    Raw client("127.0.0.1", m_port);
    // The GET leaves the connection open. The POST's body "userExists=yes&username=a%40b.c&x=1" is
    // 35 bytes, matching its Content-Length, and the POST closes the connection.
    client.send("GET " + details + " HTTP/1.1\r\nHost: localhost\r\n\r\nPOST " + base +
                " HTTP/1.1\r\nHost: localhost\r\nContent-Length: 35\r\nConnection: close\r\n\r\n"
                "userExists=yes&username=a%40b.c&x=1");
    std::string both = client.readAll();
    EXPECT_EQ(both.substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_NE(both.find("\r\n\r\nyes\n[SERVER]\n"), std::string::npos);
    ASSERT_GT(both.size(), 6u);
    EXPECT_EQ(both.substr(both.size() - 6), "\r\n\r\nno");
    // A second status line found past the first byte shows that both requests were answered.
    EXPECT_NE(both.find("HTTP/1.1 200 OK", 1), std::string::npos);
}

TEST_F(UnderAttack, OnlyGetAndPostReachTheCommands)
{
    start(Harness::testConfig());
    const std::string target = base + "&register=yes&username=head%40example.com&password=" + md5Hex("pw");
    // Each method carries a register command in its target, and none of them may run it.
    for (const char* method : {"HEAD", "PUT", "DELETE", "OPTIONS", "PATCH"}) {
        Raw client("127.0.0.1", m_port);
        client.send(std::string(method) + " " + target +
                    " HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        std::string response = client.readAll();
        EXPECT_EQ(response.substr(0, 12), "HTTP/1.1 405") << method;
        EXPECT_NE(response.find("\r\nAllow: GET, POST\r\n"), std::string::npos) << method;
    }
    // None of the five requests created the account.
    EXPECT_EQ(m_harness->open("&userExists=yes&username=head%40example.com"), "no");
}

} // namespace
} // namespace nolt::test
