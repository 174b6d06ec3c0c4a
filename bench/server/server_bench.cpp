// Throughput of the reference server over loopback against a bare HTTP server answering a
// constant body (1, 8 and 64 kept-alive connections), restore requests, and the time to
// produce a backup of 100,000 records against the bare server sending the same bytes.
// NOLT_BENCH_DATABASE: an empty database to measure instead of a new SQLite file, such as
// "postgresql:///bench?host=/tmp/nolt-pg&user=nolt" (docs/postgresql.md). The "Two" figures
// serve the same requests from two servers on one database, every other connection to each.

#include "http/http_server.h"
#include "service/service.h"
#include "wire/log.h"
#include "wire/md5.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

const std::string kBase = "/NoltSystem/index.php?access=yes";
const std::string kCreds = "&username=bench%40example.com&password=" + nolt::md5Hex("bench");

// One server on loopback, from its first answer until it goes.
struct Running
{
    explicit Running(const nolt::ServerConfig& config)
        : service(std::make_unique<nolt::Service>(config)), http(std::make_unique<nolt::HttpServer>(*service))
    {
        port = http->bind("127.0.0.1", 0);
        thread = std::thread([this] { http->run(); });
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

// The same HTTP library with nothing behind it: what the figures are measured against.
class Bare
{
public:
    Bare()
    {
        server.new_task_queue = [] { return new httplib::ThreadPool(80); };
        server.set_tcp_nodelay(true);
        server.set_keep_alive_max_count(100000);
        server.Get("/NoltSystem/index.php", [this](const httplib::Request&, httplib::Response& response) {
            response.set_header("Cache-Control", "no-store");
            response.set_content(body, "text/plain; charset=utf-8");
        });
        server.Get("/big", [this](const httplib::Request&, httplib::Response& response) {
            response.set_header("Cache-Control", "no-store");
            response.set_content(big, "application/octet-stream");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::yield();
    }
    ~Bare()
    {
        server.stop();
        thread.join();
    }
    httplib::Server server;
    std::string body = std::string(420, 'x');
    std::string big;
    std::thread thread;
    int port = 0;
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

// A command that reads nothing from the database: the HTTP front's own share, against the bare server.
void BM_ServerDetails(benchmark::State& state)
{
    measureRequests(state, loopback().port, kBase + "&getServerDetails=yes", answeredYes,
                    "getServerDetails failed");
}
BENCHMARK(BM_ServerDetails)->Threads(8)->UseRealTime();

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

} // namespace

BENCHMARK_MAIN();
