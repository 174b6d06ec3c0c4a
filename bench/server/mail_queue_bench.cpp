// The mail queue against a fake SMTP relay on loopback that takes a set time per mail (100 ms, and 0 ms
// for the queue's own cost):
// - BatchOf500Mails: a protocol-2 batch of 500 sendMail items, from the POST to its answer, while the
//   server's sender relays in the background;
// - SenderRelays: the sender's pass over N queued mails, against BareCurlLoop: one libcurl handle sending
//   the same messages over one connection to the same relay. Both report mails per second.
// NOLT_BENCH_DATABASE: an empty PostgreSQL database to measure instead of new SQLite files.

#include "mail/mail_queue.h"
#include "mail/mailer.h"
#include "service_bench.h"
#include "wire/text.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kCreds = "&username=bench%40example.com&password=" + nolt::md5Hex("bench");

// Enough SMTP for libcurl: a greeting, EHLO, MAIL, RCPT, DATA up to the lone dot (answered after the set
// delay), RSET, NOOP, QUIT. One thread per connection.
class FakeRelay
{
public:
    // Binds to port 0 on loopback so the kernel picks a free port, which getsockname reads back
    // into m_port. The acceptor thread then starts one session thread per connection it accepts.
    explicit FakeRelay(std::chrono::milliseconds perMail) : m_perMail(perMail)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 16);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] {
            for (;;) {
                int connection = ::accept(m_listener, nullptr, nullptr);
                // accept fails once the destructor shuts down and closes the listener, and this
                // ends the acceptor thread.
                if (connection < 0)
                    return;
                ++connections;
                // The lock guards m_sessions, because the destructor walks that vector while the
                // acceptor may still be adding to it.
                std::lock_guard lock(m_mutex);
                m_sessions.emplace_back([this, connection] { serve(connection); });
            }
        });
    }
    // The listener is shut down before joining the acceptor, or accept would block forever. The
    // session threads end only when their client sends QUIT or hangs up, so destruction waits for
    // every client to close its connection.
    ~FakeRelay()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_acceptor.join();
        std::lock_guard lock(m_mutex);
        for (std::thread& session : m_sessions)
            session.join();
    }
    std::string url() const { return "smtp://127.0.0.1:" + std::to_string(m_port); }

    // Counts messages accepted after DATA; the benchmarks report it as a counter.
    std::atomic<int> mails{0};
    // Counts accepted connections, which shows how many connections a sender opened for its mails.
    std::atomic<int> connections{0};

private:
    void serve(int connection)
    {
        // MSG_NOSIGNAL turns a write to a peer that has hung up into a failed send, not SIGPIPE;
        // the result is false in that case.
        auto say = [connection](const char* line) {
            return ::send(connection, line, std::strlen(line), MSG_NOSIGNAL) > 0;
        };
        say("220 relay.invalid ESMTP\r\n");
        std::string buffer;
        bool inData = false;
        char chunk[65536];
        for (;;) {
            ssize_t n = ::recv(connection, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            buffer.append(chunk, std::size_t(n));
            for (;;) {
                // In DATA mode the message ends at CRLF.CRLF, or at a lone ".\r\n" at the buffer's
                // start when the body was empty. For "Hi\r\n.\r\nQUIT\r\n", end is 2 and erasing 7
                // bytes leaves "QUIT\r\n" for the command branch.
                if (inData) {
                    std::size_t end = buffer.find("\r\n.\r\n");
                    if (end == std::string::npos && buffer.rfind(".\r\n", 0) != 0)
                        break;
                    buffer.erase(0, end == std::string::npos ? 3 : end + 5);
                    inData = false;
                    // Sleeping before the 250 reply makes the client wait m_perMail for each mail,
                    // as a slow relay would.
                    std::this_thread::sleep_for(m_perMail);
                    ++mails;
                    say("250 OK queued\r\n");
                    continue;
                }
                std::size_t end = buffer.find("\r\n");
                if (end == std::string::npos)
                    break;
                std::string line = buffer.substr(0, end);
                buffer.erase(0, end + 2);
                // Only the first four characters, upper-cased, pick the reply. Any verb not named
                // below (MAIL, RCPT, RSET, NOOP) gets "250 OK".
                std::string verb = line.substr(0, 4);
                for (char& c : verb)
                    c = char(std::toupper(static_cast<unsigned char>(c)));
                if (verb == "EHLO" || verb == "HELO")
                    say("250-relay.invalid\r\n250 8BITMIME\r\n");
                else if (verb == "DATA") {
                    say("354 go on\r\n");
                    inData = true;
                } else if (verb == "QUIT") {
                    say("221 bye\r\n");
                    ::close(connection);
                    return;
                } else
                    say("250 OK\r\n");
            }
        }
        ::close(connection);
    }

    std::chrono::milliseconds m_perMail;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<std::thread> m_sessions;
};

// A server with a relay, one account and its user Ann, whose address every mail goes to.
class Bench : public nolt::bench::ServiceBench
{
public:
    // background is false for SenderRelays, which then runs the sender's passes itself and times
    // them.
    Bench(const std::string& name, const std::string& relay, bool background)
        : ServiceBench("mail", name, [&](nolt::ServerConfig& config) {
              config.mailsPerHour = config.mailsPerDay = config.newAccountMailsPerHour =
                  config.newAccountMailsPerDay = 0;
              config.smtpUrl = relay;
              config.relayInBackground = background;
          })
    {
        // Made by the operator, so its address needs no confirming before it mails.
        service->accounts().registerAccount("bench@example.com", nolt::md5Hex("bench"), true);
        call("&addProgram=yes&program=Bench" + kCreds);
        call("&addClient=yes&program=Bench&newName=Ann" + kCreds);
        call("&saveClient=yes&program=Bench&clientID=1&newName=Ann&newEmail=ann%40example.com&newHomePhone=&"
             "newCellPhone=&newAddress=&newCity=&newState=&newZip=&newCountry=&newBanned=No" +
             kCreds);
    }
    // Appends the credentials to every form, hiding ServiceBench::post.
    std::string post(const std::string& form) { return ServiceBench::post(form + kCreds); }
    // The subject and body carry k, so every mail in a run differs.
    static std::string mail(int k)
    {
        return "sendMail=yes&mailFrom=bench%40example.com&mailTo=ann%40example.com&mailSubject=Key%20" +
               std::to_string(k) + "&mailMessage=Your%20key%20is%20K-" + std::to_string(k) +
               "&clientID=1&programID=1";
    }
    // Items are numbered from 1 to count and carry mails first+1 to first+count. batchOf(2, 500)
    // gives items=2, with item1 for mail 501 and item2 for mail 502.
    std::string batchOf(int count, int first)
    {
        std::string form = "batch=yes&items=" + std::to_string(count);
        for (int k = 1; k <= count; ++k)
            form += "&item" + std::to_string(k) + "=" + escaped(mail(first + k));
        return form;
    }

    static std::string escaped(const std::string& text)
    {
        // The string libcurl returns is copied out and then released with curl_free, as libcurl
        // requires.
        char* out = curl_easy_escape(nullptr, text.data(), int(text.size()));
        std::string value(out);
        curl_free(out);
        return value;
    }
};

// range(0) is the relay's delay per mail in ms. Only the POST and its answer are timed; building
// the form is not.
void BatchOf500Mails(benchmark::State& state)
{
    FakeRelay relay(std::chrono::milliseconds(state.range(0)));
    Bench bench("batch", relay.url(), true);
    int first = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string form = bench.batchOf(500, first);
        // This moves the numbering on, so each iteration queues mails with new numbers.
        first += 500;
        state.ResumeTiming();
        const std::string answer = bench.post(form);
        if (answer.rfind("yes\n3\nyes\n", 0) != 0)
            state.SkipWithError("the batch was not answered yes");
    }
    // The mails the relay accepted while the batches were being answered, showing how far the
    // background sender got.
    state.counters["relayed_meanwhile"] = relay.mails.load();
}
BENCHMARK(BatchOf500Mails)->Arg(100)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// range(0) is the per-mail delay and range(1) the number of mails. The queue is filled while the
// clock is paused, and then one timed pass must relay exactly count mails. With {100, 30}, a
// sender using one connection spends at least 3 s in each pass.
void SenderRelays(benchmark::State& state)
{
    const int count = int(state.range(1));
    FakeRelay relay(std::chrono::milliseconds(state.range(0)));
    Bench bench("sender", relay.url(), false);
    int first = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench.post(bench.batchOf(count, first));
        first += count;
        state.ResumeTiming();
        if (bench.service->mailSender().pass() != count)
            state.SkipWithError("not every mail was relayed");
    }
    // kIsRate divides count × iterations by the timed real time. With {0, 500} and 2 iterations,
    // that is 1000 mails over the seconds the passes took.
    state.counters["mails_per_s"] =
        benchmark::Counter(double(count) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["connections"] = relay.connections.load();
}
BENCHMARK(SenderRelays)
    ->Args({100, 30})
    ->Args({0, 500})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// libcurl's read callback. The pair holds the message and how many bytes have been handed over so
// far. Each call copies at most size*count bytes, and returning 0 at the end ends the upload.
size_t readPayload(char* buffer, size_t size, size_t count, void* user)
{
    auto* state = static_cast<std::pair<const std::string*, std::size_t>*>(user);
    std::size_t n = std::min(size * count, state->first->size() - state->second);
    std::memcpy(buffer, state->first->data() + state->second, n);
    state->second += n;
    return n;
}

void BareCurlLoop(benchmark::State& state)
{
    const int count = int(state.range(1));
    FakeRelay relay(std::chrono::milliseconds(state.range(0)));
    const std::string url = relay.url();
    // One handle serves the whole run. curl_easy_reset clears the options but keeps the handle's
    // connection cache, so successive mails can reuse one connection to the relay.
    CURL* curl = curl_easy_init();
    for (auto _ : state) {
        for (int k = 0; k < count; ++k) {
            const nolt::Mail mail{"bench@example.com", "ann@example.com", "Key " + std::to_string(k),
                                  "Your key is K-" + std::to_string(k)};
            // A fixed date keeps every payload formatted the same way, with no clock read inside
            // the loop.
            const std::string payload = nolt::formatMessage(mail, "Sun, 13 Dec 2026 01:02:03 +0000");
            std::pair<const std::string*, std::size_t> upload{&payload, 0};
            // The recipient list is built for each mail and freed only after curl_easy_perform has
            // used it.
            curl_slist* recipients = curl_slist_append(nullptr, "<ann@example.com>");
            curl_easy_reset(curl);
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            curl_easy_setopt(curl, CURLOPT_MAIL_FROM, "<bench@example.com>");
            curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
            curl_easy_setopt(curl, CURLOPT_READFUNCTION, readPayload);
            curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
            curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
            if (curl_easy_perform(curl) != CURLE_OK)
                state.SkipWithError("the relay refused");
            curl_slist_free_all(recipients);
        }
    }
    // Cleanup closes the kept connection, which lets the relay's session thread end before the
    // FakeRelay destructor joins it.
    curl_easy_cleanup(curl);
    state.counters["mails_per_s"] =
        benchmark::Counter(double(count) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["connections"] = relay.connections.load();
}
BENCHMARK(BareCurlLoop)
    ->Args({100, 30})
    ->Args({0, 500})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

} // namespace

BENCHMARK_MAIN();
