// Throughput of the reference server over loopback against a bare HTTP server answering a
// constant body (1, 8 and 64 kept-alive connections), restore requests, and the time to
// produce a backup of 100,000 records against the bare server sending the same bytes.
// NOLT_BENCH_DATABASE: an empty database to measure instead of a new SQLite file, such as
// "postgresql:///bench?host=/tmp/nolt-pg&user=nolt" (docs/postgresql.md). The "Two" figures
// serve the same requests from two servers on one database, every other connection to each.

#include "http/http_server.h"
#include "service/service.h"
#include "wire/log.h"
#include "wire/text.h"

#include <benchmark/benchmark.h>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <curl/curl.h>
#include <httplib.h>
#include <nolt/check.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;

const std::string kBase = "/NoltSystem/index.php?access=yes";
const std::string kCreds = "&username=bench%40example.com&password=" + nolt::md5Hex("bench");

// NOLT_BENCH_ALL_TO_WORKERS=1: every request goes to a worker, as none answered on the I/O thread
// would; what that path costs, measured in the same build.
std::function<std::optional<nolt::Reply>(const nolt::RequestInfo&)> atOnce(nolt::Service* service)
{
    if (const char* off = std::getenv("NOLT_BENCH_ALL_TO_WORKERS"); off && *off == '1')
        return {};
    return [service](const nolt::RequestInfo& r) { return service->answerAtOnce(r); };
}

// One server on loopback, from its first answer until it goes.
struct Running
{
    explicit Running(const nolt::ServerConfig& config)
        : service(std::make_unique<nolt::Service>(config)),
          http(std::make_unique<nolt::HttpServer>(
              service->config(), nolt::HttpServer::Handler{[s = service.get()](const nolt::RequestInfo& r) {
                                                               return s->handleTarget(r);
                                                           },
                                                           atOnce(service.get())}))
    {
        port = http->bind("127.0.0.1", 0);
        // The thread that runs the server is its first I/O thread; the server names the others.
        thread = std::thread([this] {
            ::pthread_setname_np(::pthread_self(), "nolt-io");
            http->run();
        });
        while (!http->running())
            std::this_thread::yield();
    }
    ~Running()
    {
        http->stop();
        thread.join();
    }
    std::unique_ptr<nolt::Service> service;
    std::unique_ptr<nolt::HttpServer> http;
    std::thread thread;
    int port = 0;
};

std::unique_ptr<httplib::Client> connect(int port)
{
    auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
    client->set_keep_alive(true);
    client->set_url_encode(false);
    client->set_tcp_nodelay(true);
    return client;
}

// One server for the whole run: the password hash is real (interactive Argon2id), so the
// figures include the credential cache doing its job.
class Loopback
{
public:
    Loopback()
    {
        m_dir = std::filesystem::temp_directory_path() / ("nolt-bench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        // Figures of the work, not of a terminal printing request lines.
        nolt::log::setLevel(nolt::LogLevel::Warning);
        nolt::ServerConfig config;
        // Enough workers for every connection the figures open, and no limits on one address.
        config.threads = 80;
        config.connectionsPerAddress = 1000;
        config.loginFailures = config.openRequests = config.keyChecks = config.accountFailures = 0;
        config.keyMachines = 1000000;
        config.registrationsOpen = true;
        const char* database = std::getenv("NOLT_BENCH_DATABASE");
        config.databasePath = database && *database ? database : (m_dir / "bench.db").string();
        config.outboxPath = (m_dir / "outbox.mbox").string();
        m_config = config;
        server = std::make_unique<Running>(config);
        port = server->port;
        service = server->service.get();
        client = connect(port);
        get("&register=yes" + kCreds);
        get("&addProgram=yes&program=Bench");
        get("&addClient=yes&program=Bench&newName=Ann");
        get("&saveClient=yes&program=Bench&clientID=1&newName=Ann&newEmail=ann%40example.com&newHomePhone=555"
            "&newCellPhone=556&newAddress=1%20Road&newCity=Town&newState=ST&newZip=12345&newCountry=Land"
            "&newBanned=No");
        for (int i = 0; i < 5; ++i)
            get("&addKey=yes&key=KEY-" + std::to_string(i) + "&program=Bench&client=Ann");
        get("&addProgram=yes&program=Restore");
    }
    ~Loopback()
    {
        second.reset();
        client.reset();
        server.reset();
        std::filesystem::remove_all(m_dir);
    }
    std::string get(const std::string& query)
    {
        auto result = client->Get((kBase + query + (query.find("&register=") == 0 ? "" : kCreds)).c_str());
        return result ? result->body : std::string();
    }

    // A second server on the same database, as a second instance behind a proxy would be.
    int secondPort()
    {
        std::call_once(m_secondOnce, [this] { second = std::make_unique<Running>(m_config); });
        return second->port;
    }

    std::unique_ptr<Running> server;
    nolt::Service* service = nullptr;
    int port = 0;
    std::unique_ptr<httplib::Client> client;
    std::unique_ptr<Running> second;

private:
    std::filesystem::path m_dir;
    nolt::ServerConfig m_config;
    std::once_flag m_secondOnce;
};

// The servers and the clients share this process, and so its allocator. glibc raises the size
// from which it maps memory afresh to that of the largest mapped block freed so far (up to 32 MB):
// one large answer would change how every later large body is allocated, the clients' included,
// and so figures measured after it. A fixed size keeps every figure on the same footing.
const bool kFixedMapping = mallopt(M_MMAP_THRESHOLD, 128 * 1024) == 1;

Loopback& loopback()
{
    static Loopback instance;
    return instance;
}

// A bare server on the same HTTP library as ours (Boost.Beast on Asio, two I/O threads) with
// nothing behind it: a constant body for any target, "/big" for the backup's bytes, sent from
// where they lie. What the figures are measured against.
class Bare
{
public:
    Bare() : m_acceptor(m_io, {asio::ip::make_address("127.0.0.1"), 0})
    {
        port = m_acceptor.local_endpoint().port();
        accept();
        for (int i = 0; i < 2; ++i)
            m_threads.emplace_back([this] {
                ::pthread_setname_np(::pthread_self(), "bare-io");
                m_io.run();
            });
    }
    ~Bare()
    {
        m_io.stop();
        for (std::thread& thread : m_threads)
            thread.join();
    }
    std::string body = std::string(420, 'x');
    std::string big;
    int port = 0;

private:
    struct Session : std::enable_shared_from_this<Session>
    {
        Session(asio::ip::tcp::socket s, Bare& b) : socket(std::move(s)), bare(b) {}
        void read()
        {
            request = {};
            beast::http::async_read(socket, buffer, request,
                                    [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                        if (!ec)
                                            self->write();
                                    });
        }
        void write()
        {
            const std::string& text = request.target() == "/big" ? bare.big : bare.body;
            response = {beast::http::status::ok, request.version()};
            response.set(beast::http::field::cache_control, "no-store");
            response.set(beast::http::field::content_type, "text/plain; charset=utf-8");
            response.body() = {text.data(), text.size()};
            response.keep_alive(request.keep_alive());
            response.prepare_payload();
            beast::http::async_write(socket, response,
                                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                         if (!ec && self->response.keep_alive())
                                             self->read();
                                     });
        }
        asio::ip::tcp::socket socket;
        Bare& bare;
        beast::flat_buffer buffer;
        beast::http::request<beast::http::string_body> request;
        beast::http::response<beast::http::span_body<const char>> response;
    };
    void accept()
    {
        m_acceptor.async_accept(asio::make_strand(m_io),
                                [this](beast::error_code ec, asio::ip::tcp::socket socket) {
                                    if (!ec) {
                                        socket.set_option(asio::ip::tcp::no_delay(true));
                                        std::make_shared<Session>(std::move(socket), *this)->read();
                                    }
                                    accept();
                                });
    }
    asio::io_context m_io;
    asio::ip::tcp::acceptor m_acceptor;
    std::vector<std::thread> m_threads;
};

Bare& bare()
{
    static Bare instance;
    return instance;
}

// A connection refused while 64 are opened at once (the listen queue is short) is opened
// again, for the bare server as for ours.
template <typename Check> bool fetch(httplib::Client& client, const std::string& target, Check check)
{
    for (int attempt = 0; attempt < 5; ++attempt)
        if (auto result = client.Get(target.c_str()); result && check(result->body))
            return true;
    return false;
}

// Each benchmark thread is one kept-alive connection, opened before the clock runs; every answer is checked.
template <typename Check>
void measureRequests(benchmark::State& state, int port, const std::string& target, Check check,
                     const char* failure)
{
    auto client = connect(port);
    fetch(*client, target, [](const std::string&) { return true; });
    for (auto _ : state) {
        if (!fetch(*client, target, check))
            state.SkipWithError(failure);
    }
    state.SetItemsProcessed(state.iterations());
}

bool answeredYes(const std::string& body)
{
    return body.rfind("yes", 0) == 0;
}

void BM_Bare(benchmark::State& state)
{
    measureRequests(
        state, bare().port, kBase + "&getClientData=yes&client=Ann&program=Bench" + kCreds,
        [](const std::string& body) { return body.size() == 420; }, "bare server failed");
}
BENCHMARK(BM_Bare)->Threads(1)->Threads(8)->Threads(64)->UseRealTime();

void BM_GetClientData(benchmark::State& state)
{
    measureRequests(state, loopback().port, kBase + "&getClientData=yes&client=Ann&program=Bench" + kCreds,
                    answeredYes, "getClientData failed");
}
BENCHMARK(BM_GetClientData)->Threads(1)->Threads(8)->Threads(64)->UseRealTime();

// The time the threads of this process that the name picks have spent on a processor, in µs.
template <typename Picks> double processorMicros(Picks picks)
{
    double total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        std::uint64_t ns = 0;
        if (picks(comm) && std::ifstream(task.path() / "schedstat") >> ns)
            total += static_cast<double>(ns) / 1000.0;
    }
    return total;
}
double bareMicros()
{
    return processorMicros([](const std::string& name) { return name == "bare-io"; });
}
// Every thread but the bare server's and the clients': our I/O threads, workers, and what else runs.
double oursMicros()
{
    return processorMicros(
        [](const std::string& name) { return name != "bare-io" && name != "bench-client"; });
}

// Both at once, half of the connections to each, for the same two seconds: on a machine whose load
// moves from second to second, both meet the same moments, so their rates compare even where the
// runs above drift. ours_us and bare_us are each server's processor time per request (what a
// request costs the server, whichever threads the scheduler favoured: ours counts its workers too);
// cost_ratio is bare_us / ours_us, the share of the bare rate that ours reaches with the same
// processor time.
void BM_GetClientDataBesideBare(benchmark::State& state)
{
    static std::atomic<long> oursDone{0}, bareDone{0};
    ::pthread_setname_np(::pthread_self(), "bench-client");
    const bool ours = state.thread_index() % 2 == 1;
    auto client = connect(ours ? loopback().port : bare().port);
    const std::string target = kBase + "&getClientData=yes&client=Ann&program=Bench" + kCreds;
    fetch(*client, target, [](const std::string&) { return true; });
    double done = 0;
    double oursStart = 0, bareStart = 0;
    for (auto _ : state) {
        if (state.thread_index() == 0) {
            oursDone = bareDone = 0;
            oursStart = oursMicros();
            bareStart = bareMicros();
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < end) {
            if (!fetch(*client, target, [ours](const std::string& body) {
                    return ours ? answeredYes(body) : body.size() == 420;
                }))
                state.SkipWithError("request failed");
            ++done;
            ++(ours ? oursDone : bareDone);
        }
    }
    state.counters["ours"] = benchmark::Counter(ours ? done : 0, benchmark::Counter::kIsRate);
    state.counters["bare"] = benchmark::Counter(ours ? 0 : done, benchmark::Counter::kIsRate);
    // Every thread has left its loop by now (the loop's end waits for all of them).
    if (state.thread_index() == 0) {
        const double oursUs = (oursMicros() - oursStart) / static_cast<double>(oursDone);
        const double bareUs = (bareMicros() - bareStart) / static_cast<double>(bareDone);
        state.counters["ours_us"] = oursUs;
        state.counters["bare_us"] = bareUs;
        state.counters["cost_ratio"] = bareUs / oursUs;
    }
}
BENCHMARK(BM_GetClientDataBesideBare)->Threads(2)->Threads(16)->Threads(128)->UseRealTime()->Iterations(1);

// A command that reads nothing from the database: the HTTP front's own share, against the bare server.
void BM_ServerDetails(benchmark::State& state)
{
    measureRequests(state, loopback().port, kBase + "&getServerDetails=yes", answeredYes,
                    "getServerDetails failed");
}
BENCHMARK(BM_ServerDetails)->Threads(1)->Threads(8)->Threads(64)->UseRealTime();

// Every check writes: the machine's use count and the key's.
void BM_CheckKey(benchmark::State& state)
{
    measureRequests(state, loopback().port,
                    kBase + "&checkKey=yes&account=bench%40example.com&program=Bench&key=KEY-" +
                        std::to_string(state.thread_index() % 5) + "&winUsername=u" +
                        std::to_string(state.thread_index()),
                    answeredYes, "checkKey failed");
}
BENCHMARK(BM_CheckKey)->Threads(1)->Threads(8)->Threads(64)->UseRealTime();

// The same checks asking for a signed answer: the signature's share against BM_CheckKey.
void BM_CheckKeySigned(benchmark::State& state)
{
    measureRequests(state, loopback().port,
                    kBase + "&checkKey=yes&account=bench%40example.com&program=Bench&key=KEY-" +
                        std::to_string(state.thread_index() % 5) + "&winUsername=u" +
                        std::to_string(state.thread_index()) + "&machine=m&nonce=AAECAwQFBgcICQoLDA0ODw",
                    answeredYes, "signed checkKey failed");
}
BENCHMARK(BM_CheckKeySigned)->Threads(1)->Threads(8)->Threads(64)->UseRealTime();

// Both at once, half of the connections asking for signed answers, for the same two seconds: the
// ratio of "signed" to "unsigned" holds whatever else the machine is doing in those seconds.
void BM_CheckKeySignedBesideUnsigned(benchmark::State& state)
{
    const bool signs = state.thread_index() % 2 == 1;
    auto client = connect(loopback().port);
    const std::string target = kBase + "&checkKey=yes&account=bench%40example.com&program=Bench&key=KEY-" +
                               std::to_string(state.thread_index() % 5) + "&winUsername=u" +
                               std::to_string(state.thread_index()) +
                               (signs ? "&machine=m&nonce=AAECAwQFBgcICQoLDA0ODw" : "");
    fetch(*client, target, [](const std::string&) { return true; });
    double done = 0;
    for (auto _ : state) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < end) {
            if (!fetch(*client, target, answeredYes))
                state.SkipWithError("checkKey failed");
            ++done;
        }
    }
    state.counters["signed"] = benchmark::Counter(signs ? done : 0, benchmark::Counter::kIsRate);
    state.counters["unsigned"] = benchmark::Counter(signs ? 0 : done, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CheckKeySignedBesideUnsigned)->Threads(2)->Threads(16)->Threads(64)->UseRealTime()->Iterations(1);

std::size_t discard(char*, std::size_t size, std::size_t count, void*)
{
    return size * count;
}

// A program's check through the kit (nonce, signature check, lease kept on disk) against a bare
// libcurl GET of the same signed-check URL on a kept-alive handle: the kit's own share.
void BM_BareCurlCheck(benchmark::State& state)
{
    const std::string url = "http://127.0.0.1:" + std::to_string(loopback().port) + kBase +
                            "&checkKey=yes&account=bench%40example.com&program=Bench&key=KEY-1&winUsername=k"
                            "&machine=m&nonce=AAECAwQFBgcICQoLDA0ODw";
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    for (auto _ : state)
        if (curl_easy_perform(curl) != CURLE_OK)
            state.SkipWithError("bare GET failed");
    curl_easy_cleanup(curl);
}
BENCHMARK(BM_BareCurlCheck)->UseRealTime();

void BM_KitCheck(benchmark::State& state)
{
    const std::string url = "http://127.0.0.1:" + std::to_string(loopback().port) + kBase;
    const std::string publicKey = loopback().service->signingKey().publicKeyBase64();
    const std::string cache =
        (std::filesystem::temp_directory_path() / ("nolt-kit-bench-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(cache);
    const char* keys[] = {publicKey.c_str()};
    nolt_options options{};
    options.server_url = url.c_str();
    options.account = "bench@example.com";
    options.program = "Bench";
    options.public_keys = keys;
    options.public_key_count = 1;
    options.cache_dir = cache.c_str();
    options.machine = "m";
    nolt_checker* checker = nolt_open(&options);
    for (auto _ : state)
        if (nolt_check(checker, "KEY-1", "k", nullptr) != NOLT_OK)
            state.SkipWithError("kit check failed");
    nolt_close(checker);
    std::filesystem::remove_all(cache);
}
BENCHMARK(BM_KitCheck)->UseRealTime();

int portOfTwo(const benchmark::State& state)
{
    Loopback& lb = loopback();
    int second = lb.secondPort();
    return state.thread_index() % 2 == 0 ? lb.port : second;
}

void BM_GetClientDataTwo(benchmark::State& state)
{
    measureRequests(state, portOfTwo(state), kBase + "&getClientData=yes&client=Ann&program=Bench" + kCreds,
                    answeredYes, "getClientData failed");
}
BENCHMARK(BM_GetClientDataTwo)->Threads(8)->Threads(64)->UseRealTime();

void BM_CheckKeyTwo(benchmark::State& state)
{
    measureRequests(state, portOfTwo(state),
                    kBase + "&checkKey=yes&account=bench%40example.com&program=Bench&key=KEY-" +
                        std::to_string(state.thread_index() % 5) + "&winUsername=u" +
                        std::to_string(state.thread_index()),
                    answeredYes, "checkKey failed");
}
BENCHMARK(BM_CheckKeyTwo)->Threads(8)->Threads(64)->UseRealTime();

void BM_RestoreRequests(benchmark::State& state)
{
    // One user, one key and one IP record per round: the three restore requests that
    // dominate a real restore.
    Loopback& lb = loopback();
    lb.get("&backup=upload&deleteAllData=deleteyes");
    lb.get("&backup=upload&restoreProgram=yes&programID=1&program=Restore&ban=No");
    std::int64_t id = 1;
    for (auto _ : state) {
        std::string n = std::to_string(id++);
        bool ok = lb.get("&backup=upload&restoreClient=yes&clientID=" + n + "&programID=1&name=User%20" + n +
                         "&email=u" + n +
                         "%40example.com&homephone=1&cellphone=2&address=Road&city=Town&state=S"
                         "&zip=1&country=Land&notes=n~%7C~m&banned=No") == "yes";
        ok = ok &&
             lb.get(
                 "&backup=upload&restoreKey=yes&keyID=" + n + "&clientID=" + n + "&programID=1&regKey=K" + n +
                 "&used=Yes&useAmount=3&countAmount=7&banned=No&firstIP=10.0.0.1&notes=&expirationDate=0") ==
                 "yes";
        ok = ok &&
             lb.get("&backup=upload&restoreIP=yes&ipID=" + n + "&keyID=" + n + "&programID=1&clientID=" + n +
                    "&ipAddress=10.0.0.1&winUsername=w&bannedIP=No&bannedWinUsername=No&overrideAll=No") ==
                 "yes";
        if (!ok)
            state.SkipWithError("restore failed");
    }
    state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_RestoreRequests)->UseRealTime();

// 20,000 users, 40,000 keys, 40,000 IP records, filled once straight through the database.
std::string bigBackup()
{
    static std::string file = [] {
        Loopback& lb = loopback();
        lb.get("&backup=upload&deleteAllData=deleteyes");
        {
            // Filled straight through the database: 20,000 users, 40,000 keys, 40,000 IP records.
            nolt::Database& db = lb.service->database();
            std::lock_guard lock(db.mutex());
            nolt::Database::Transaction transaction(db);
            auto account = db.statement("SELECT id FROM accounts WHERE username = 'bench@example.com'");
            account.step();
            std::int64_t a = account.integer(0);
            db.statement("INSERT INTO programs (account_id, id, name) VALUES (?1, 1, 'Big')")
                .bind(1, a)
                .execute();
            for (int c = 1; c <= 20000; ++c) {
                auto st =
                    db.statement("INSERT INTO clients (account_id, id, program_id, name, email, city, notes) "
                                 "VALUES (?1, ?2, 1, ?3, ?4, 'Town', 'a note~|~two lines')");
                st.bindAll(a, c, "User " + std::to_string(c), "user" + std::to_string(c) + "@example.com");
                st.execute();
                for (int k = 0; k < 2; ++k) {
                    int keyId = c * 2 - 1 + k;
                    auto key = db.statement(
                        "INSERT INTO keys (account_id, id, client_id, program_id, reg_key, first_ip) "
                        "VALUES (?1, ?2, ?3, 1, ?4, '192.168.0.1')");
                    key.bindAll(a, keyId, c, "KEY-" + std::to_string(keyId) + "-ABCDE-FGHIJ");
                    key.execute();
                    auto ip = db.statement(
                        "INSERT INTO ips (account_id, id, key_id, program_id, client_id, ip_address, "
                        "win_username) VALUES (?1, ?2, ?2, 1, ?3, '192.168.0.1', 'winuser')");
                    ip.bindAll(a, keyId, c);
                    ip.execute();
                }
            }
            transaction.commit();
        }
        return lb.get("&backup=download&version=3.5&backuppassword=pw");
    }();
    return file;
}

void BM_Backup100kRecords(benchmark::State& state)
{
    Loopback& lb = loopback();
    const std::size_t expected = bigBackup().size();
    // Fetched as the bare server's copy is below: the answer checked in place, not copied out.
    auto client = connect(lb.port);
    const std::string target = kBase + "&backup=download&version=3.5&backuppassword=pw" + kCreds;
    for (auto _ : state) {
        auto result = client->Get(target.c_str());
        if (!result || result->body.size() != expected)
            state.SkipWithError("backup download failed");
    }
    state.counters["records"] = 100001;
    state.counters["bytes"] = static_cast<double>(expected);
}
BENCHMARK(BM_Backup100kRecords)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A write that leaves every record as it was: a kept backup file is then no longer valid, and the
// next download builds its file again.
void touchDatabase()
{
    nolt::Database& db = loopback().service->database();
    std::lock_guard lock(db.mutex());
    db.exec("UPDATE programs SET name = name WHERE id = 1");
}

// The server's own share of the backup, nothing sent: the records read into plain lines (all the
// time the database is held), and every piece of the file encoded from them.
void BM_Backup100kRecordsBuildOnly(benchmark::State& state)
{
    Loopback& lb = loopback();
    bigBackup();
    nolt::RequestInfo info{"127.0.0.1", "localhost",
                           kBase + "&backup=download&version=3.5&backuppassword=pw" + kCreds, ""};
    info.bodyInPieces = true;
    double held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        touchDatabase();
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        nolt::Reply reply = lb.service->handleTarget(info);
        held += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::string piece;
        std::size_t bytes = 0;
        while (reply.source && reply.source->next(piece))
            bytes += piece.size();
        if (!reply.source || bytes != reply.source->size())
            state.SkipWithError("pieces do not add up");
    }
    state.counters["held_ms"] = held / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Backup100kRecordsBuildOnly)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
// The bare server sending the same bytes.
void BM_BareBackup(benchmark::State& state)
{
    const std::string& file = bigBackup();
    bare().big = file;
    auto client = connect(bare().port);
    for (auto _ : state) {
        auto result = client->Get("/big");
        if (!result || result->body.size() != file.size())
            state.SkipWithError("bare download failed");
    }
    state.counters["bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_BareBackup)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The two downloads in turn, so that both meet the same state of the machine: on a shared machine
// the figures above drift by a factor of two from minute to minute, their ratio much less.
void BM_BackupAgainstBare(benchmark::State& state)
{
    Loopback& lb = loopback();
    const std::string& file = bigBackup();
    bare().big = file;
    auto ours = connect(lb.port);
    auto theirs = connect(bare().port);
    const std::string target = kBase + "&backup=download&version=3.5&backuppassword=pw" + kCreds;
    using Clock = std::chrono::steady_clock;
    double oursMs = 0;
    double bareMs = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        // Each goes first every other time: the first download of a pair meets the memory the
        // previous pair left behind.
        auto fetch = [&](httplib::Client& client, const std::string& path, double& total) {
            auto start = Clock::now();
            auto result = client.Get(path.c_str());
            total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (!result || result->body.size() != file.size())
                state.SkipWithError("download failed");
        };
        if (oursFirst) {
            fetch(*ours, target, oursMs);
            fetch(*theirs, "/big", bareMs);
        } else {
            fetch(*theirs, "/big", bareMs);
            fetch(*ours, target, oursMs);
        }
        oursFirst = !oursFirst;
    }
    state.counters["ours_ms"] = oursMs / static_cast<double>(state.iterations());
    state.counters["bare_ms"] = bareMs / static_cast<double>(state.iterations());
    state.counters["ratio"] = oursMs / bareMs;
}
BENCHMARK(BM_BackupAgainstBare)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// ----- under attack -----

// A raw HTTP/1.1 request from a loopback address of our choosing: the server tells attackers
// and other clients apart by address.
std::string rawGet(const char* from, int port, const std::string& target, bool wait = true)
{
    int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    ::bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string out;
    if (::connect(sock, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0) {
        std::string request = "GET " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
        ::send(sock, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[4096];
        ssize_t n;
        while (wait && (n = ::recv(sock, buffer, sizeof buffer, 0)) > 0)
            out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(sock);
    std::size_t body = out.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : out.substr(body + 4);
}

// A server with the production defaults (limits, workers, deadlines, interactive hashes).
struct Guarded
{
    Guarded()
    {
        nolt::log::setLevel(nolt::LogLevel::Error);
        dir = std::filesystem::temp_directory_path() / ("nolt-bench-guarded-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        nolt::ServerConfig config;
        config.databasePath = (dir / "bench.db").string();
        config.outboxPath = (dir / "outbox.mbox").string();
        config.registrationsOpen = true;
        running = std::make_unique<Running>(config);
        port = running->port;
        rawGet("127.0.0.2", port, kBase + "&register=yes" + kCreds);
        rawGet("127.0.0.2", port, kBase + "&addProgram=yes&program=Bench" + kCreds);
        rawGet("127.0.0.2", port, kBase + "&addClient=yes&program=Bench&newName=Ann" + kCreds);
    }
    ~Guarded()
    {
        running.reset();
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
    std::unique_ptr<Running> running;
    int port = 0;
};

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// Another client's answer time while 200 connections from one address trickle requests.
void BM_AnswerBesideSlowConnections(benchmark::State& state)
{
    Guarded server;
    std::vector<int> slow;
    for (int i = 0; i < 200; ++i) {
        int sock = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(static_cast<uint16_t>(server.port));
        remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(sock, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0)
            ::send(sock, "GET /NoltSystem/index.php?acc", 29, MSG_NOSIGNAL);
        slow.push_back(sock);
    }
    for (auto _ : state)
        if (rawGet("127.0.0.3", server.port, kBase + "&getServerDetails=yes").rfind("yes", 0) != 0)
            state.SkipWithError("no answer");
    for (int sock : slow)
        ::close(sock);
}
BENCHMARK(BM_AnswerBesideSlowConnections)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Another client's getClientData while 16 connections from one address guess passwords, and
// the process's peak memory meanwhile.
void BM_AnswerBesidePasswordFlood(benchmark::State& state)
{
    Guarded server;
    std::atomic<bool> done{false};
    std::atomic<long> peak{0};
    std::vector<std::thread> flood;
    for (int t = 0; t < 16; ++t)
        flood.emplace_back([&] {
            while (!done)
                rawGet("127.0.0.1", server.port,
                       kBase +
                           "&checkLogin=yes&username=bench%40example.com&password=" + nolt::md5Hex("guess"));
        });
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak.load(), residentKiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    for (auto _ : state)
        if (rawGet("127.0.0.3", server.port, kBase + "&getClientData=yes&client=Ann&program=Bench" + kCreds)
                .rfind("yes", 0) != 0)
            state.SkipWithError("no answer");
    done = true;
    for (std::thread& thread : flood)
        thread.join();
    sampler.join();
    state.counters["peak_MB"] = static_cast<double>(peak) / 1024.0;
    state.counters["hashes"] = static_cast<double>(server.running->service->accounts().hashesRun());
}
BENCHMARK(BM_AnswerBesidePasswordFlood)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// A socket from a loopback address of our choosing, connected to the server.
int connectFrom(const std::string& from, int port)
{
    int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    ::bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(sock, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(sock);
        return -1;
    }
    return sock;
}

std::string attacker(int i)
{
    return "127.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
}

void allowManyDescriptors()
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// The process's peak resident size since the last reset, in KiB.
long peakKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Another client's answer time while 1,000 connections from 1,000 addresses trickle: half inside a
// head, half inside a body they declared whole; each sends a byte between two answers.
void BM_AnswerBesideTricklingAddresses(benchmark::State& state)
{
    allowManyDescriptors();
    Guarded server;
    std::vector<int> slow;
    for (int i = 0; i < 1000; ++i) {
        int sock = connectFrom(attacker(i), server.port);
        std::string start = i % 2 == 0
                                ? "GET " + kBase + "&getServer"
                                : "POST " + kBase + " HTTP/1.1\r\nHost: x\r\nContent-Length: 65536\r\n\r\nu";
        if (sock >= 0)
            ::send(sock, start.data(), start.size(), MSG_NOSIGNAL);
        slow.push_back(sock);
    }
    for (auto _ : state) {
        state.PauseTiming();
        for (int sock : slow)
            ::send(sock, "x", 1, MSG_NOSIGNAL);
        state.ResumeTiming();
        if (rawGet("127.0.0.3", server.port, kBase + "&getServerDetails=yes").rfind("yes", 0) != 0)
            state.SkipWithError("no answer");
    }
    for (int sock : slow)
        ::close(sock);
}
BENCHMARK(BM_AnswerBesideTricklingAddresses)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Sends a request whole from its own address and waits for the answer's end. The body is sent
// from where it lies: the clients share this process's memory with the server.
std::string sendWhole(const std::string& from, int port, const std::string& head, const std::string& body)
{
    int sock = connectFrom(from, port);
    if (sock < 0)
        return {};
    for (const std::string* part : {&head, &body}) {
        std::size_t sent = 0;
        while (sent < part->size()) {
            ssize_t n = ::send(sock, part->data() + sent, part->size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
    }
    std::string answer;
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(sock, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, static_cast<std::size_t>(std::min<ssize_t>(n, 64)));
    ::close(sock);
    return answer;
}

// Runs attacking clients in a child process, so that the bytes they hold to send are theirs and the
// peak read from this process is the server's own. Answers what the child answers (at most 255), or -1.
template <typename Attack> int inChild(Attack attack)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(attack());
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Sends the body from count addresses at once (from the first'th on); answers how many were refused 503.
int attackWith(int port, int first, int count, const std::string& body)
{
    const std::string head =
        "POST " + kBase +
        " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n";
    std::atomic<int> refused{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < count; ++i)
        clients.emplace_back([&, i] {
            if (sendWhole(attacker(first + i), port, head, body).starts_with("HTTP/1.1 503"))
                ++refused;
        });
    for (std::thread& client : clients)
        client.join();
    return refused;
}

// The server's peak memory while 33 clients send 32 MiB bodies at once (past the memory cap the
// server refuses them unread), and while 8 send forms of millions of short parameters; and what
// it holds once they are answered.
void BM_MemoryAttacks(benchmark::State& state)
{
    Guarded server;
    long before = residentKiB();
    long bodiesPeak = 0, formsPeak = 0, after = 0;
    int refused = 0;
    for (auto _ : state) {
        resetPeak();
        refused = inChild([&] { return attackWith(server.port, 0, 33, std::string(32 * 1024 * 1024, 'a')); });
        bodiesPeak = peakKiB();
        resetPeak();
        const int forms = inChild([&] {
            std::string pairs;
            for (int i = 0; pairs.size() + 16 < 32 * 1024 * 1024; ++i)
                pairs += "p" + std::to_string(i % 100000) + "=&";
            return attackWith(server.port, 100, 8, pairs);
        });
        formsPeak = peakKiB();
        after = residentKiB();
        if (refused < 0 || forms < 0)
            state.SkipWithError("an attacking client failed");
    }
    state.counters["before_MB"] = static_cast<double>(before) / 1024.0;
    state.counters["bodies_peak_MB"] = static_cast<double>(bodiesPeak) / 1024.0;
    state.counters["forms_peak_MB"] = static_cast<double>(formsPeak) / 1024.0;
    state.counters["after_MB"] = static_cast<double>(after) / 1024.0;
    state.counters["refused_503"] = refused;
}
BENCHMARK(BM_MemoryAttacks)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The time curl takes to fetch a URL into /dev/null, as it reports it.
double curlMs(const std::string& url)
{
    std::string command = "curl -s -o /dev/null -w '%{time_total}' '" + url + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[64] = "";
    std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, pipe);
    buffer[n] = '\0';
    ::pclose(pipe);
    return std::atof(buffer) * 1000.0;
}

// The 100,001-record backup fetched by a plain client that copies nothing, ours and the bare
// server's in turn. With a write before each of ours (range 1), every one builds its file again;
// without (range 0), every one is served from the file kept.
void BM_BackupByCurlAgainstBare(benchmark::State& state)
{
    const bool written = state.range(0) == 1;
    Loopback& lb = loopback();
    bare().big = bigBackup();
    const std::string ours = "http://127.0.0.1:" + std::to_string(lb.port) + kBase +
                             "&backup=download&version=3.5&backuppassword=pw" + kCreds;
    const std::string theirs = "http://127.0.0.1:" + std::to_string(bare().port) + "/big";
    std::vector<double> oursMs, bareMs;
    bool oursFirst = true;
    // The file is built and kept before the clock runs.
    if (!written)
        curlMs(ours);
    for (auto _ : state) {
        if (written)
            touchDatabase();
        if (oursFirst) {
            oursMs.push_back(curlMs(ours));
            bareMs.push_back(curlMs(theirs));
        } else {
            bareMs.push_back(curlMs(theirs));
            oursMs.push_back(curlMs(ours));
        }
        oursFirst = !oursFirst;
    }
    // Medians: one fetch that met another process on the machine says nothing of either server.
    const auto median = [](std::vector<double>& times) {
        std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
        return times[times.size() / 2];
    };
    state.counters["ours_ms"] = median(oursMs);
    state.counters["bare_ms"] = median(bareMs);
    state.counters["ratio"] = median(oursMs) / median(bareMs);
}
BENCHMARK(BM_BackupByCurlAgainstBare)
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// deleteAllData of an account of 20,000 records (4,000 users, 8,000 keys, 8,000 IP records).
void BM_DeleteAllData20k(benchmark::State& state)
{
    Loopback& lb = loopback();
    nolt::Database& db = lb.service->database();
    for (auto _ : state) {
        state.PauseTiming();
        lb.get("&backup=upload&deleteAllData=deleteyes");
        {
            std::lock_guard lock(db.mutex());
            nolt::Database::Transaction transaction(db);
            auto account = db.statement("SELECT id FROM accounts WHERE username = 'bench@example.com'");
            account.step();
            std::int64_t a = account.integer(0);
            db.statement("INSERT INTO programs (account_id, id, name) VALUES (?1, 1, 'Big')")
                .bind(1, a)
                .execute();
            for (int c = 1; c <= 4000; ++c) {
                auto st = db.statement(
                    "INSERT INTO clients (account_id, id, program_id, name) VALUES (?1, ?2, 1, ?3)");
                st.bindAll(a, c, "User " + std::to_string(c));
                st.execute();
                for (int k = 0; k < 2; ++k) {
                    int keyId = c * 2 - 1 + k;
                    auto key =
                        db.statement("INSERT INTO keys (account_id, id, client_id, program_id, reg_key) "
                                     "VALUES (?1, ?2, ?3, 1, ?4)");
                    key.bindAll(a, keyId, c, "KEY-" + std::to_string(keyId));
                    key.execute();
                    auto ip =
                        db.statement("INSERT INTO ips (account_id, id, key_id, program_id, client_id, "
                                     "ip_address, win_username) VALUES (?1, ?2, ?2, 1, ?3, '10.0.0.1', 'w')");
                    ip.bindAll(a, keyId, c);
                    ip.execute();
                }
            }
            transaction.commit();
        }
        state.ResumeTiming();
        if (lb.get("&backup=upload&deleteAllData=deleteyes") != "yes")
            state.SkipWithError("deleteAllData failed");
    }
}
BENCHMARK(BM_DeleteAllData20k)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
