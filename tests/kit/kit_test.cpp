#include "../server/server_harness.h"
#include "service/signing.h"

#include <nolt/check.h>

#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace nolt::test {
namespace {

constexpr std::int64_t kDay = 86400;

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
        m_server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::unique_lock lock(m_stallMutex);
                m_stallEnds.wait(lock, [this] { return !m_stalled; });
            }
            if (m_status != 200) {
                response.status = m_status;
                response.set_content(m_body, "text/plain");
                return;
            }
            std::string target = request.target;
            auto answer = m_upstream.Get(target);
            std::string body = answer ? answer->body : std::string();
            last = body;
            if (m_change)
                body = m_change(request, body);
            response.set_content(body, "text/plain; charset=utf-8");
        });
        port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::yield();
    }
    ~Front()
    {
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
        m_stallEnds.notify_all();
    }
    void passOn()
    {
        m_status = 200;
        m_change = nullptr;
    }
    void change(std::function<std::string(const httplib::Request&, const std::string&)> how)
    {
        m_status = 200;
        m_change = std::move(how);
    }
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
    std::atomic<int> m_status{200};
    std::mutex m_stallMutex;
    std::condition_variable m_stallEnds;
    bool m_stalled = false;
    std::string m_body;
    std::function<std::string(const httplib::Request&, const std::string&)> m_change;
};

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
    void start(ServerConfig config = Harness::testConfig())
    {
        h = std::make_unique<Harness>(config);
        h->seed();
        http = std::make_unique<HttpServer>(h->service().config(), handlerOf(h->service()));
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
        options.now = [](void* self) { return static_cast<Kit*>(self)->clock.load(); };
        options.now_context = this;
        return nolt_open(&options);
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
    std::atomic<std::int64_t> clock{std::int64_t(std::time(nullptr))};
};

TEST_F(Kit, AnOkLeavesALeaseABanEndsIt)
{
    nolt_answer ok = check();
    ASSERT_EQ(ok.result, NOLT_OK) << front->last;
    EXPECT_EQ(ok.expiration, 0);
    EXPECT_GE(ok.lease_until, clock + 7 * kDay - 60);
    EXPECT_EQ(check("NO-SUCH-KEY").result, NOLT_UNKNOWN_KEY);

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
    clock = ok.lease_until - kDay;
    nolt_answer offline = check();
    EXPECT_EQ(offline.result, NOLT_OFFLINE_OK);
    EXPECT_EQ(offline.lease_until, ok.lease_until);

    // Nothing listening at all: the same, within the timeout.
    nolt_checker* closed = openAt(1);
    nolt_answer none{};
    EXPECT_EQ(nolt_check(closed, "K-ANN", "w", &none), NOLT_OFFLINE_OK);
    nolt_close(closed);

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
    clock = ok.lease_until - 3 * kDay; // back by two days, still inside the lease
    EXPECT_EQ(check().result, NOLT_OFFLINE_EXPIRED);
}

TEST_F(Kit, AnythingButTheServersAnswerToThisVeryCheckIsForged)
{
    ASSERT_EQ(check().result, NOLT_OK);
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
        front->change(c.change);
        EXPECT_EQ(check().result, NOLT_FORGED) << c.name;
    }
    // None of them became the lease.
    front->answerWith(502);
    nolt_answer kept = check();
    EXPECT_EQ(kept.result, NOLT_OFFLINE_OK);
    EXPECT_LT(kept.lease_until, 4102444800);
}

TEST_F(Kit, ASecondTrustedKeyVerifiesDuringAChangeOver)
{
    SigningKey next = SigningKey::loadOrCreate((h->dir() / "next.key").string());
    const std::string nextKey = next.publicKeyBase64();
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
    EXPECT_EQ(nolt_open(&options), nullptr);
}

TEST_F(Kit, BusyFallsBackOnTheLease)
{
    front->answerWith(429, "no\n[CHECK]\nresult=busy\n");
    EXPECT_EQ(check().result, NOLT_BUSY) << "no lease yet";
    front->passOn();
    ASSERT_EQ(check().result, NOLT_OK);
    front->answerWith(429, "no\n[CHECK]\nresult=busy\n");
    EXPECT_EQ(check().result, NOLT_OFFLINE_OK);
}

TEST_F(Kit, ARealLimitAnswersBusyAndTheLeaseIsUsed)
{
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
    checker = openAt(front->port, 500);
    front->stall(true);
    nolt_result first = NOLT_OK, second = NOLT_OK;
    std::thread a([&] { first = nolt_check(checker, "K-ANN", "w", nullptr); });
    std::thread b([&] { second = nolt_check(checker, "K-ANN", "w", nullptr); });
    a.join();
    b.join();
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
    EXPECT_EQ(good, 12);
}

TEST_F(Kit, TheCommandPrintsOneWordAndExitsByIt)
{
    auto run = [&](const std::string& args) {
        std::string out;
        FILE* pipe = ::popen(
            (std::string(NOLT_CHECK_BINARY) + " " + args + " 2>/dev/null; echo \"exit=$?\"").c_str(), "r");
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
        return out;
    };
    const std::string common = "--server '" + url +
                               "' --account author@example.com --program Alpha --public-key " + publicKey +
                               " --cache " + cache + " ";
    EXPECT_EQ(run(common + "K-ANN"), "ok\nexit=0\n");
    EXPECT_EQ(run(common + "NOPE"), "unknownKey\nexit=1\n");
    front->answerWith(502);
    EXPECT_EQ(run(common + "K-ANN"), "offlineOk\nexit=0\n");
    EXPECT_EQ(run(common + "--win-username someone NOPE"), "unreachable\nexit=1\n");
    const std::string code = run("--request-code");
    EXPECT_EQ(code.size(), 32u + std::string("\nexit=0\n").size()) << code;
    EXPECT_EQ(run("--server x"), "exit=2\n");
}

TEST_F(Kit, ThePythonModuleGivesTheSameResults)
{
    const std::string script = "import sys; sys.path.insert(0, '" NOLT_PYTHON_DIR "'); import noltcheck; "
                               "c = noltcheck.Checker('" +
                               url + "', 'author@example.com', 'Alpha', ['" + publicKey +
                               "']); print(c.check('K-ANN').result, c.check('NOPE').result, "
                               "len(noltcheck.machine_code()))";
    FILE* pipe = ::popen(
        (NOLT_PYTHON_PRELOAD "NOLT_CHECK_LIBRARY=" NOLT_CHECK_LIBRARY " python3 -c \"" + script + "\" 2>&1")
            .c_str(),
        "r");
    std::string out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    ::pclose(pipe);
    EXPECT_EQ(out, "ok unknownKey 32\n");
}

} // namespace
} // namespace nolt::test
