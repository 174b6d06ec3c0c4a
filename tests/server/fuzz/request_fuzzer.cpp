// libFuzzer target: any request target against a service that holds a victim account. The
// input is the query after "access=yes", or a POST's form body when its first byte has the
// second bit set; when that byte is odd, the credentials of an account of the fuzzer's own
// are appended, so commands reach the records. Whatever comes in, the victim's records never
// change and every text answer stays clean UTF-8.

#include "service/service.h"
#include "wire/backup_file.h"
#include "wire/md5.h"
#include "wire/text.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

class NoMail final : public nolt::Mailer
{
public:
    bool send(const nolt::Mail&) override { return true; }
};

const std::string kBase = "/NoltSystem/index.php?access=yes";
std::unique_ptr<nolt::Service> g_service;
std::string g_victimCreds;
std::string g_victimRecords;
std::filesystem::path g_dir;
const std::string kOwnCreds = "&username=fuzz%40example.com&password=" + nolt::md5Hex("fuzz");

std::string ask(const std::string& query)
{
    nolt::RequestInfo info{"10.0.0.1", "localhost", kBase + query, ""};
    return g_service->handleTarget(info).body;
}

std::string victimRecords()
{
    std::string plain =
        nolt::decodeBackup(ask("&backup=download&version=3.5&backuppassword=" + g_victimCreds));
    std::size_t date = plain.find("date=");
    if (date != std::string::npos)
        plain.erase(date, plain.find('\n', date) - date);
    return plain;
}

void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "request_fuzzer: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_dir = std::filesystem::temp_directory_path() / ("nolt-fuzz-" + std::to_string(::getpid()));
    const auto& dir = g_dir;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::atexit([] {
        g_service.reset();
        std::error_code ignored;
        std::filesystem::remove_all(g_dir, ignored);
    });
    nolt::ServerConfig config;
    config.databasePath = (dir / "fuzz.db").string();
    config.outboxPath = (dir / "outbox.mbox").string();
    config.hashCost = nolt::HashCost::Minimum;
    config.loginFailures = config.accountFailures = config.openRequests = config.keyChecks = 0;
    nolt::log::setLevel(nolt::LogLevel::Error);
    g_service = std::make_unique<nolt::Service>(config, std::make_unique<NoMail>());
    // Power failures are not what this looks for: no sync to disk, many more inputs a second.
    g_service->database().exec("PRAGMA synchronous=OFF");

    // The victim's key text is random, so no input can name it in a key check.
    unsigned char random[12];
    randombytes_buf(random, sizeof random);
    std::string key = "V";
    for (unsigned char c : random)
        key += "0123456789ABCDEF"[c & 15];
    g_victimCreds = "&username=victim%40example.com&password=" + nolt::md5Hex("victim-secret");
    require(ask("&register=yes" + g_victimCreds) == "yes", "victim registered");
    const std::string seeds[] = {"&addProgram=yes&program=Alpha", "&addClient=yes&program=Alpha&newName=Ann",
                                 "&addKey=yes&key=" + key + "&program=Alpha&client=Ann",
                                 "&addTemplate=yes&newTemplateName=Welcome",
                                 "&saveClientNotes=yes&newNotes=private~|~note&programID=1&clientID=1"};
    for (const std::string& query : seeds)
        require(ask(query + g_victimCreds) == "yes", "victim seeded");
    g_victimRecords = victimRecords();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string query(reinterpret_cast<const char*>(data), size);
    if (size > 0 && (data[0] & 1)) {
        ask("&register=yes" + kOwnCreds); // again after the fuzzer deleted its own account
        query += kOwnCreds;
    }
    // The second bit sends the input as a POST's form body, the only way to a batch.
    const bool post = size > 0 && (data[0] & 2);
    nolt::RequestInfo info{"10.0.0.1", "localhost", post ? kBase : kBase + "&" + query, ""};
    info.post = post;
    if (post)
        info.form = query;
    nolt::Reply reply = g_service->handleTarget(info);
    if (reply.contentType == "text/plain; charset=utf-8")
        require(nolt::isCleanUtf8(reply.body), "an answer that is not clean UTF-8");
    require(victimRecords() == g_victimRecords, "the victim's records changed");
    return 0;
}
