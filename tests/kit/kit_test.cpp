/*
 * Integration tests for the kit's C checker, run against a real server that a harness starts in
 * this process. A Front proxy sits between the checker and that server and can pass answers on
 * untouched, rewrite them, replace them with a fixed status and body, or hold requests unanswered.
 * For each test the fixture seeds the harness, runs the HTTP server on its own thread, starts the
 * Front on that server's port, and opens a checker aimed at the Front. The checker reads time from
 * an atomic clock that the tests set themselves. Tests move that clock and switch the Front's
 * behaviour to exercise leases, offline licenses, forged answers, timeouts, concurrent calls, the
 * command-line tool and the Python module.
 */
#include "../server/server_harness.h"
#include "service/signing.h"
#include "wire/text.h"

#include <nolt/check.h>

#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <tuple>

namespace nolt::test {
namespace {

// Seconds in one day; the tests move the checker's clock in these units.
constexpr std::int64_t kDay = 86400;

// Decodes the request's nonce parameter, which is URL-safe base64 without padding, into raw bytes
// so a test can rebuild exactly what the server signed; the output is trimmed to the length sodium
// reports, at most 64 bytes.
std::string fromNonce(const std::string& text)
{
    std::string out(64, '\0');
    std::size_t size = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                      nullptr, &size, nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(size);
    return out;
}

// Stands between the kit and the server: passes answers on, or changes, replays or withholds them.
class Front
{
public:
    explicit Front(int serverPort) : m_upstream("127.0.0.1", serverPort)
    {
        // Every path reaches this one handler, which may run on the server's own threads.
        m_server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::unique_lock lock(m_stallMutex);
                // A stalled request waits here until stall(false) wakes it; the lock is released
                // before the request is forwarded.
                m_stallEnds.wait(lock, [this] { return !m_stalled; });
            }
            // A status set by answerWith ends the request here, so the real server is never asked
            // and last keeps its earlier value.
            if (m_status != 200) {
                response.status = m_status;
                response.set_content(m_body, "text/plain");
                return;
            }
            std::string target = request.target;
            // The target is forwarded unchanged, query string included; a failed upstream call
            // yields an empty body.
            auto answer = m_upstream.Get(target);
            std::string body = answer ? answer->body : std::string();
            // Recorded before any change, so tests can replay or rewrite the server's genuine
            // answer.
            last = body;
            if (m_change)
                body = m_change(request, body);
            response.set_content(body, "text/plain; charset=utf-8");
        });
        // Takes any free port; the constructor spins until the server runs so that a checker's
        // first request finds it listening.
        port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::yield();
    }
    ~Front()
    {
        // Ends any stall first so handlers waiting on the condition variable can return before the
        // server stops and its thread is joined.
        stall(false);
        m_server.stop();
        m_thread.join();
    }
    // Requests wait, unanswered, until the stall ends.
    void stall(bool on)
    {
        {
            std::lock_guard lock(m_stallMutex);
            m_stalled = on;
        }
        // Notified after the lock is released; each waiter re-checks m_stalled under the lock.
        m_stallEnds.notify_all();
    }
    void passOn()
    {
        m_status = 200;
        m_change = nullptr;
    }
    // Resets the status to 200 as well, because a status other than 200 would bypass the change
    // entirely.
    void change(std::function<std::string(const httplib::Request&, const std::string&)> how)
    {
        m_status = 200;
        m_change = std::move(how);
    }
    // From now on every request gets this status and body without reaching the server, until
    // passOn or change is called.
    void answerWith(int status, std::string body = {})
    {
        m_status = status;
        m_body = std::move(body);
    }

    int port = 0;
    std::string last; // the server's last answer as it came

private:
    httplib::Server m_server;
    httplib::Client m_upstream;
    std::thread m_thread;
    // Atomic because handler threads read it while the test thread sets it.
    std::atomic<int> m_status{200};
    std::mutex m_stallMutex;
    std::condition_variable m_stallEnds;
    bool m_stalled = false;
    std::string m_body;
    std::function<std::string(const httplib::Request&, const std::string&)> m_change;
};

// Rewrites the value on the first line that begins with name=, leaving the body unchanged if there
// is no such line. The search requires a newline before the name, so the first line can never
// match. Example: with "yes\nresult=ok\nissued=5\n", name "issued" and value "1", at is 13, end is
// 22, and the eight characters "issued=5" become "issued=1".
std::string replaced(std::string body, const std::string& name, const std::string& value)
{
    const std::size_t at = body.find("\n" + name + "=");
    if (at == std::string::npos)
        return body;
    const std::size_t end = body.find('\n', at + 1);
    return body.replace(at + 1, end - at - 1, name + "=" + value);
}

class Kit : public ::testing::Test
{
protected:
    // The order matters: the server must be running before the Front forwards to it, and publicKey
    // must be read before openAt points keys[0] at it. The checker therefore trusts only this
    // server's signing key.
    void start(ServerConfig config = Harness::testConfig())
    {
        h = std::make_unique<Harness>(config);
        h->seed();
        http = std::make_unique<HttpServer>(h->service().config(), handlerOf(h->service()));
        // Port 0 asks for any free port; a failed bind ends the test here.
        const int port = http->bind("127.0.0.1", 0);
        ASSERT_GT(port, 0);
        runner = std::thread([this] { http->run(); });
        while (!http->running())
            std::this_thread::yield();
        front = std::make_unique<Front>(port);
        publicKey = h->service().signingKey().publicKeyBase64();
        checker = openAt(front->port);
    }
    void SetUp() override { start(); }
    // The checker is closed first, then the Front, then the server is stopped and its thread
    // joined. Each step is guarded so the method can run twice, as one test does.
    void TearDown() override
    {
        if (checker)
            nolt_close(checker);
        front.reset();
        if (http)
            http->stop();
        if (runner.joinable())
            runner.join();
    }
    // The URL, key list and cache path live in fixture members, so the pointers handed to
    // nolt_open stay valid for as long as the fixture lives. Every checker opened here shares one
    // cache folder.
    nolt_checker* openAt(int port, long timeoutMs = 5000)
    {
        url = "http://127.0.0.1:" + std::to_string(port) + "/NoltSystem/index.php?access=yes";
        keys[0] = publicKey.c_str();
        cache = (h->dir() / "cache").string();
        std::filesystem::create_directories(cache);
        nolt_options options{};
        options.server_url = url.c_str();
        options.account = "author@example.com";
        options.program = "Alpha";
        options.public_keys = keys;
        options.public_key_count = 1;
        options.cache_dir = cache.c_str();
        options.timeout_ms = timeoutMs;
        options.machine = "machine-under-test";
        // A lambda with no captures converts to the plain function pointer the options need; it
        // reaches the fixture through now_context, so tests can move time without waiting.
        options.now = [](void* self) { return static_cast<Kit*>(self)->clock.load(); };
        options.now_context = this;
        return nolt_open(&options);
    }
    // A protocol-2 request of the author's console.
    std::string post(const std::string& query)
    {
        // Adds the console's credentials, sending the password as its MD5 hex digest.
        return h->post(query + "&username=" + enc(h->user()) + "&password=" + md5Hex(h->password()));
    }
    // A license the server signed for this test's machine, saved as the console saves it.
    std::string license(std::int64_t until, const std::string& machine = "machine-under-test")
    {
        // The machine name goes in as the request code. The "yes\n" prefix is checked and then
        // dropped, and the rest is written to a new numbered file, so every call returns its own
        // path.
        const std::string answer =
            post("&activateOffline=yes&programID=1&clientID=1&key=K-ANN&requestCode=" + machine +
                 "&until=" + std::to_string(until));
        EXPECT_TRUE(answer.starts_with("yes\n")) << answer;
        const std::string path = (h->dir() / ("license-" + std::to_string(++licenses))).string();
        std::ofstream(path, std::ios::binary) << answer.substr(4);
        return path;
    }
    static std::string machineCode()
    {
        char code[128] = {};
        nolt_machine_code(code, sizeof code);
        return code;
    }
    // Runs a shell command and returns everything it wrote to standard output.
    static std::string run(const std::string& command)
    {
        std::string out;
        FILE* pipe = ::popen(command.c_str(), "r");
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
        return out;
    }
    nolt_answer check(const char* key = "K-ANN")
    {
        nolt_answer answer{};
        nolt_check(checker, key, "w", &answer);
        return answer;
    }

    std::unique_ptr<Harness> h;
    std::unique_ptr<HttpServer> http;
    std::thread runner;
    std::unique_ptr<Front> front;
    std::string publicKey, url, cache;
    const char* keys[1] = {};
    nolt_checker* checker = nullptr;
    // Starts at real time. It is atomic because the now callback runs on whichever thread calls
    // the checker, including the threaded tests.
    std::atomic<std::int64_t> clock{std::int64_t(std::time(nullptr))};
    // Counts the licenses written so far, so each gets a distinct file name.
    int licenses = 0;
};

TEST_F(Kit, AnOkLeavesALeaseABanEndsIt)
{
    nolt_answer ok = check();
    ASSERT_EQ(ok.result, NOLT_OK) << front->last;
    EXPECT_EQ(ok.expiration, 0);
    // The lease must cover at least the server's seven days, with a minute of slack: for a clock
    // of 1,000,000 that is 1,604,740 or later.
    EXPECT_GE(ok.lease_until, clock + 7 * kDay - 60);
    EXPECT_EQ(check("NO-SUCH-KEY").result, NOLT_UNKNOWN_KEY);

    // Bans the key through the console's saveKey request.
    ASSERT_EQ(h->call("&saveKey=yes&newExpirationDate=0&newUseAmount=Unlimited&newBanned=Yes&programID=1"
                      "&clientID=1&key=K-ANN"),
              "yes");
    EXPECT_EQ(check().result, NOLT_KEY_BANNED);
    // The signed refusal took the lease with it: an unreachable server now grants nothing.
    front->answerWith(502);
    EXPECT_EQ(check().result, NOLT_UNREACHABLE);
}

TEST_F(Kit, TheLeaseCarriesThroughAnUnreachableServerUntilItEnds)
{
    const nolt_answer ok = check();
    ASSERT_EQ(ok.result, NOLT_OK);
    front->answerWith(502);
    // One day before the lease ends, the lease still covers the check and its end is reported
    // unchanged.
    clock = ok.lease_until - kDay;
    nolt_answer offline = check();
    EXPECT_EQ(offline.result, NOLT_OFFLINE_OK);
    EXPECT_EQ(offline.lease_until, ok.lease_until);

    // Nothing listening at all: the same, within the timeout.
    nolt_checker* closed = openAt(1);
    nolt_answer none{};
    EXPECT_EQ(nolt_check(closed, "K-ANN", "w", &none), NOLT_OFFLINE_OK);
    nolt_close(closed);

    // The lease's end is exclusive: at exactly lease_until the answer is already expired.
    clock = ok.lease_until;
    EXPECT_EQ(check().result, NOLT_OFFLINE_EXPIRED);
}

TEST_F(Kit, AClockSetBackPastTheLastSeenTimeRefusesTheLease)
{
    const nolt_answer ok = check();
    ASSERT_EQ(ok.result, NOLT_OK);
    front->answerWith(502);
    clock = ok.lease_until - kDay; // seen offline, days later
    ASSERT_EQ(check().result, NOLT_OFFLINE_OK);
    // The checker remembers the latest time it has seen, so an earlier clock is refused even
    // though it falls inside the lease.
    clock = ok.lease_until - 3 * kDay; // back by two days, still inside the lease
    EXPECT_EQ(check().result, NOLT_OFFLINE_EXPIRED);
}

TEST_F(Kit, AProgramWithoutOfflineDaysMustReachTheServerEveryTime)
{
    ASSERT_EQ(check().result, NOLT_OK); // a lease of the server's seven days
    // With leaseDays=0 the next OK carries no lease, and it replaces the earlier seven-day lease
    // instead of adding to it.
    ASSERT_EQ(post("&saveProgramSettings=yes&ban=No&programID=1&leaseDays=0"), "yes");
    const nolt_answer ok = check();
    EXPECT_EQ(ok.result, NOLT_OK);
    EXPECT_EQ(ok.lease_until, 0);
    front->answerWith(502);
    EXPECT_EQ(check().result, NOLT_UNREACHABLE) << "the earlier lease went with the answer that had none";
}

TEST_F(Kit, ALicenseHoldsWithNoNetworkUntilItsEndOrTheKeys)
{
    const std::int64_t until = clock + 30 * kDay;
    const std::string path = license(until);
    // Nothing listens where this checker would ask.
    nolt_close(checker);
    // A checker with no reachable server; the license is the only source of a grant.
    checker = openAt(1);
    nolt_answer used{};
    EXPECT_EQ(nolt_use_license(checker, "K-ANN", path.c_str(), &used), NOLT_OFFLINE_OK);
    EXPECT_EQ(used.lease_until, until);
    EXPECT_EQ(used.expiration, 0);
    // The file is removed so the next checks can succeed only through the checker's cache.
    std::filesystem::remove(path);

    // Kept in the cache folder: a checker opened later finds it without the file.
    nolt_close(checker);
    checker = openAt(1);
    clock = until - kDay;
    EXPECT_EQ(check().result, NOLT_OFFLINE_OK);
    clock = until - 3 * kDay; // set back two days
    EXPECT_EQ(check().result, NOLT_OFFLINE_EXPIRED);
    clock = until;
    EXPECT_EQ(check().result, NOLT_OFFLINE_EXPIRED);

    // The key's own end comes first.
    const std::int64_t keyEnds = std::int64_t(std::time(nullptr)) + 10 * kDay;
    ASSERT_EQ(h->call("&saveKey=yes&newExpirationDate=" + std::to_string(keyEnds) +
                      "&newUseAmount=Unlimited&newBanned=No&programID=1&clientID=1&key=K-ANN"),
              "yes");
    // The clock goes back to real time, since it was moved nearly 30 days ahead; a license issued
    // now carries the key's own end, which comes before until.
    clock = std::int64_t(std::time(nullptr));
    const std::string short_ = license(clock + 30 * kDay);
    EXPECT_EQ(nolt_use_license(checker, "K-ANN", short_.c_str(), &used), NOLT_OFFLINE_OK);
    EXPECT_EQ(used.expiration, keyEnds);
    clock = keyEnds;
    EXPECT_EQ(check().result, NOLT_OFFLINE_EXPIRED);

    // The command verifies a file as well, with no server named.
    clock = std::int64_t(std::time(nullptr));
    const std::string command = std::string(NOLT_CHECK_BINARY) +
                                " --account author@example.com --program Alpha --public-key " + publicKey +
                                " --license ";
    // That license names "machine-under-test", not the host, so the command refuses it and exits
    // 1.
    EXPECT_EQ(run(command + short_ + " K-ANN; echo \"exit=$?\""), "forged\nexit=1\n")
        << "made for the test's machine, not this one";
    EXPECT_EQ(run(command + license(clock + kDay, machineCode()) + " K-ANN; echo \"exit=$?\""),
              "offlineOk\nexit=0\n");
}

TEST_F(Kit, ALicenseForAnythingElseOrWithAChangedByteIsForged)
{
    const std::string path = license(clock + 30 * kDay);
    std::ifstream in(path);
    // Reads the whole signed license; each case changes one thing in this text.
    const std::string good((std::istreambuf_iterator<char>(in)), {});
    SigningKey other = SigningKey::loadOrCreate((h->dir() / "other.key").string());
    auto field = [&](const std::string& name, const std::string& value) {
        return replaced(good, name, value);
    };
    ASSERT_EQ(check().result, NOLT_OK);
    // The raw text of a genuine check answer, used to show that a check's answer cannot pass as a
    // license.
    const std::string checkAnswer = front->last;
    struct Case
    {
        const char* why;
        std::string text;
    };
    const Case cases[] = {
        {"account", field("account", "someone@example.com")},
        {"program", field("program", "Beta")},
        {"key", field("key", "K-BOB")},
        {"machine", field("machine", "another-machine")},
        {"expirationDate", field("expirationDate", "4102444800")},
        {"issued", field("issued", "1")},
        {"until", field("until", "4102444800")},
        {"unknown keyID", field("keyID", "0123456789abcdef")},
        {"another server's key", field("keyID", other.keyId())},
        {"signature", field("signature", std::string(86, 'A') + "==")},
        {"a field twice", good + "until=4102444800\n"},
        {"a field unknown", good + "note=x\n"},
        {"a check's answer", checkAnswer},
        {"a lease", "nolt-lease-1\n" + checkAnswer},
        {"the last line cut", good.substr(0, good.size() - 1)},
    };
    const std::string changed = (h->dir() / "changed.license").string();
    for (const Case& c : cases) {
        // Each case overwrites the same file before it is tried.
        std::ofstream(changed, std::ios::trunc) << c.text;
        EXPECT_EQ(nolt_use_license(checker, "K-ANN", changed.c_str(), nullptr), NOLT_FORGED) << c.why;
    }
    // Another key, program or machine, or a server key it was not signed with, for the same file.
    EXPECT_EQ(nolt_use_license(checker, "K-BOB", path.c_str(), nullptr), NOLT_FORGED);
    // Three checkers, each differing from the license in exactly one of program, machine or
    // trusted key.
    for (auto [program, machine, key] :
         {std::tuple{"Beta", "machine-under-test", publicKey}, std::tuple{"Alpha", "another", publicKey},
          std::tuple{"Alpha", "machine-under-test", other.publicKeyBase64()}}) {
        const char* keys[] = {key.c_str()};
        nolt_options options{};
        options.server_url = url.c_str();
        options.account = "author@example.com";
        options.program = program;
        options.public_keys = keys;
        options.public_key_count = 1;
        options.machine = machine;
        nolt_checker* elsewhere = nolt_open(&options);
        EXPECT_EQ(nolt_use_license(elsewhere, "K-ANN", path.c_str(), nullptr), NOLT_FORGED)
            << program << machine;
        nolt_close(elsewhere);
    }
    // A missing file is reported as invalid rather than forged.
    EXPECT_EQ(nolt_use_license(checker, "K-ANN", (h->dir() / "none").c_str(), nullptr), NOLT_INVALID);
    // None of them was kept.
    front->answerWith(502);
    // With the server unreachable, only the first check's lease and the good license still grant,
    // so no rejected file was stored.
    EXPECT_EQ(check().result, NOLT_OFFLINE_OK) << "the lease of the first check, nothing else";
    EXPECT_EQ(nolt_use_license(checker, "K-ANN", path.c_str(), nullptr), NOLT_OFFLINE_OK);
}

TEST_F(Kit, AnythingButTheServersAnswerToThisVeryCheckIsForged)
{
    ASSERT_EQ(check().result, NOLT_OK);
    // The first check's genuine answer; replaying it later fails because every check sends a new
    // nonce.
    const std::string recorded = front->last;
    SigningKey other = SigningKey::loadOrCreate((h->dir() / "other.key").string());

    struct Case
    {
        const char* name;
        std::function<std::string(const httplib::Request&, const std::string&)> change;
    };
    const Case cases[] = {
        {"replayed with another nonce", [&](auto&, auto&) { return recorded; }},
        {"result",
         [](auto&, auto& b) {
             std::string refused = replaced(b, "result", "expired");
             // A refusal also needs "no" in place of the leading "yes", so the first three
             // characters are replaced.
             return refused.replace(0, 3, "no");
         }},
        {"expirationDate", [](auto&, auto& b) { return replaced(b, "expirationDate", "1"); }},
        {"issued", [](auto&, auto& b) { return replaced(b, "issued", "1"); }},
        {"leaseUntil", [](auto&, auto& b) { return replaced(b, "leaseUntil", "4102444800"); }},
        {"unknown keyID", [](auto&, auto& b) { return replaced(b, "keyID", "0123456789abcdef"); }},
        {"signature", [](auto&, auto& b) { return replaced(b, "signature", std::string(86, 'A') + "=="); }},
        {"unsigned", [](auto&, auto&) { return std::string("yes\n[CHECK]\nresult=ok\nexpirationDate=0\n"); }},
        {"a field twice", [](auto&, auto& b) { return b + "leaseUntil=4102444800\n"; }},
        {"another server's key",
         [&](const httplib::Request& r, const std::string& b) {
             // Signs a correct canonical check with the request's own nonce and machine and the
             // real answer's dates, so the only thing wrong is the signing key.
             const std::string nonce = fromNonce(r.get_param_value("nonce"));
             Plain doc = parseDocument(b);
             const std::string bytes = canonicalCheck(
                 {"author@example.com", "Alpha", "K-ANN", r.get_param_value("machine"), nonce, "ok",
                  std::stoll(doc.value("CHECK", "expirationDate")), std::stoll(doc.value("CHECK", "issued")),
                  std::stoll(doc.value("CHECK", "leaseUntil"))});
             return replaced(replaced(b, "keyID", other.keyId()), "signature", other.sign(bytes));
         }},
    };
    for (const Case& c : cases) {
        // Each case is installed just before one check and stays until the next case replaces it.
        front->change(c.change);
        EXPECT_EQ(check().result, NOLT_FORGED) << c.name;
    }
    // None of them became the lease.
    front->answerWith(502);
    nolt_answer kept = check();
    EXPECT_EQ(kept.result, NOLT_OFFLINE_OK);
    // Had the leaseUntil case been accepted, the kept lease would reach 4102444800.
    EXPECT_LT(kept.lease_until, 4102444800);
}

TEST_F(Kit, ASecondTrustedKeyVerifiesDuringAChangeOver)
{
    SigningKey next = SigningKey::loadOrCreate((h->dir() / "next.key").string());
    const std::string nextKey = next.publicKeyBase64();
    // The first key is one the server does not sign with yet; the server's current key second must
    // still verify.
    const char* both[] = {nextKey.c_str(), publicKey.c_str()};
    nolt_options options{};
    options.server_url = url.c_str();
    options.account = "author@example.com";
    options.program = "Alpha";
    options.public_keys = both;
    options.public_key_count = 2;
    options.machine = "m";
    nolt_checker* two = nolt_open(&options);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(nolt_check(two, "K-ANN", "w", nullptr), NOLT_OK);
    nolt_close(two);

    const char* junk[] = {"not a key"};
    options.public_keys = junk;
    options.public_key_count = 1;
    // A public key that cannot be read makes nolt_open fail outright.
    EXPECT_EQ(nolt_open(&options), nullptr);
}

TEST_F(Kit, BusyFallsBackOnTheLease)
{
    // The busy answer is sent with status 429; before any lease exists the checker can only report
    // busy.
    front->answerWith(429, "no\n[CHECK]\nresult=busy\n");
    EXPECT_EQ(check().result, NOLT_BUSY) << "no lease yet";
    front->passOn();
    ASSERT_EQ(check().result, NOLT_OK);
    front->answerWith(429, "no\n[CHECK]\nresult=busy\n");
    EXPECT_EQ(check().result, NOLT_OFFLINE_OK);
}

TEST_F(Kit, ARealLimitAnswersBusyAndTheLeaseIsUsed)
{
    // The fixture is torn down and rebuilt with a limit of one key check. The old runner thread
    // was joined, so start can assign a new one. checker is cleared because TearDown closed it
    // without clearing it, and the final TearDown would otherwise close it again.
    TearDown();
    checker = nullptr;
    ServerConfig config = Harness::testConfig();
    config.keyChecks = 1;
    start(config);
    ASSERT_EQ(check().result, NOLT_OK);
    EXPECT_EQ(check().result, NOLT_OFFLINE_OK);
}

TEST_F(Kit, AServerThatNeverAnswersCostsEachCallerNoMoreThanItsTimeout)
{
    // Two callers on one checker: the one that waits for the other's check has only what is left of its
    // own timeout. Both come back while the server still holds their requests.
    nolt_close(checker);
    // Only 500 ms for each caller, so both threads finish well before the test would hang.
    checker = openAt(front->port, 500);
    front->stall(true);
    nolt_result first = NOLT_OK, second = NOLT_OK;
    std::thread a([&] { first = nolt_check(checker, "K-ANN", "w", nullptr); });
    std::thread b([&] { second = nolt_check(checker, "K-ANN", "w", nullptr); });
    a.join();
    b.join();
    // The stall is lifted only after both callers have returned, proving neither waited for the
    // server.
    front->stall(false);
    EXPECT_TRUE(first == NOLT_UNREACHABLE || first == NOLT_BUSY) << nolt_result_name(first);
    EXPECT_TRUE(second == NOLT_UNREACHABLE || second == NOLT_BUSY) << nolt_result_name(second);
}

TEST_F(Kit, ChecksFromManyThreadsAtOnce)
{
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int n = 0; n < 3; ++n)
                good += nolt_check(checker, "K-ANN", "w", nullptr) == NOLT_OK;
        });
    for (auto& t : threads)
        t.join();
    // Four threads making three checks each must yield twelve OK results.
    EXPECT_EQ(good, 12);
}

TEST_F(Kit, TheCommandPrintsOneWordAndExitsByIt)
{
    auto command = [&](const std::string& args) {
        // Standard error is dropped, so only the printed word and the echoed exit status are
        // compared.
        return run(std::string(NOLT_CHECK_BINARY) + " " + args + " 2>/dev/null; echo \"exit=$?\"");
    };
    const std::string common = "--server '" + url +
                               "' --account author@example.com --program Alpha --public-key " + publicKey +
                               " --cache " + cache + " ";
    EXPECT_EQ(command(common + "K-ANN"), "ok\nexit=0\n");
    EXPECT_EQ(command(common + "NOPE"), "unknownKey\nexit=1\n");
    front->answerWith(502);
    EXPECT_EQ(command(common + "K-ANN"), "offlineOk\nexit=0\n");
    // NOPE has no lease to fall back on, so a server that cannot be reached makes the answer
    // unreachable.
    EXPECT_EQ(command(common + "--win-username someone NOPE"), "unreachable\nexit=1\n");
    const std::string code = command("--request-code");
    // A request code of 32 characters, followed by its newline and the exit line.
    EXPECT_EQ(code.size(), 32u + std::string("\nexit=0\n").size()) << code;
    // A server alone, with no account, program or key, fails with exit status 2 and prints
    // nothing.
    EXPECT_EQ(command("--server x"), "exit=2\n");
}

TEST_F(Kit, ThePythonModuleGivesTheSameResults)
{
    const std::string script = "import sys; sys.path.insert(0, '" NOLT_PYTHON_DIR "'); import noltcheck; "
                               "c = noltcheck.Checker('" +
                               url + "', 'author@example.com', 'Alpha', ['" + publicKey +
                               "']); print(c.check('K-ANN').result, c.check('NOPE').result, "
                               "len(noltcheck.machine_code()), c.use_license('K-ANN', '" +
                               license(clock + kDay, machineCode()) + "').result)";
    // Standard error is merged into the output, so a failing import or call shows up in the
    // comparison.
    FILE* pipe = ::popen(
        (NOLT_PYTHON_PRELOAD "NOLT_CHECK_LIBRARY=" NOLT_CHECK_LIBRARY " python3 -c \"" + script + "\" 2>&1")
            .c_str(),
        "r");
    std::string out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    ::pclose(pipe);
    // Four results separated by spaces: an OK check, an unknown key, the machine code's length,
    // and a license made for the host.
    EXPECT_EQ(out, "ok unknownKey 32 offlineOk\n");
}

} // namespace
} // namespace nolt::test
