/*
 * Implements the C checking API over libcurl and libsodium. nolt_open fills a nolt_checker with
 * the parsed public keys, the machine code and one reused curl handle. nolt_check serializes calls
 * on a timed mutex and sends the key with a fresh random nonce. It accepts only an answer signed
 * for that nonce, and keeps an "ok" with offline days as a lease file in the cache folder. When
 * the server cannot be asked, offline falls back on that lease and then on a license given through
 * nolt_use_license. Both are re-verified and judged against a lastSeen time that only moves
 * forward.
 */
#include "answer.h"

#include <nolt/check.h>

#include <curl/curl.h>
#include <sodium.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

using namespace nolt::kit;

namespace {

// collect stops the transfer past this size. Cached files may be up to twice as long, because
// lease and license files put header lines before the text the server wrote.
constexpr std::size_t kBodyLimit = 4096;
// A clock may be set right by a few minutes at any time; further back than this behind the last
// time seen, a lease is not believed.
constexpr std::int64_t kClockSlack = 600;
// Server and machine clocks disagree; a lease issued this far in the machine's future was kept
// before its clock went back.
constexpr std::int64_t kIssuedSlack = 86400;
// In seconds. A lease is rewritten only when its end moves by more than this: with 1000000
// written, a new end of 1003000 (3000 later) is not written, while 1004000 is.
constexpr std::int64_t kLeaseRewrite = 3600;

// Ignores the context; only an injected clock from nolt_options uses one.
std::int64_t realNow(void*)
{
    return std::int64_t(std::time(nullptr));
}

std::string readMachineId()
{
    // The first non-empty first line of either file wins. With neither, the host name is used; the
    // zeroed buffer and the size minus one keep a terminator even if the name is cut short.
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(path);
        std::string id;
        if (std::getline(in, id) && !id.empty())
            return id;
    }
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return host;
}

// A hash, so that the server never learns the machine's own identifier.
std::string machineCode()
{
    // The prefixed identifier is hashed to 16 bytes, so the code is 32 hex characters.
    const std::string id = "nolt-machine-1" + readMachineId();
    unsigned char digest[16];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(id.data()), id.size(),
                       nullptr, 0);
    char hex[33];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

// The libcurl write callback. Returning anything but n makes libcurl stop with CURLE_WRITE_ERROR.
// For example, a body of 4000 bytes meeting a 200-byte chunk reaches 4200, which is over the
// limit.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* target)
{
    auto* body = static_cast<std::string*>(target);
    const std::size_t n = size * count;
    if (body->size() + n > kBodyLimit)
        return 0; // ends the transfer: no answer is this long
    body->append(data, n);
    return n;
}

nolt_result resultOf(std::string_view word)
{
    // The server's "unknown" maps to NOLT_UNKNOWN_KEY, which nolt_result_name prints as
    // "unknownKey"; the two words differ.
    static constexpr std::pair<std::string_view, nolt_result> known[] = {
        {"ok", NOLT_OK},
        {"expired", NOLT_EXPIRED},
        {"keyBanned", NOLT_KEY_BANNED},
        {"userBanned", NOLT_USER_BANNED},
        {"programBanned", NOLT_PROGRAM_BANNED},
        {"ipBanned", NOLT_IP_BANNED},
        {"winUserBanned", NOLT_WIN_USER_BANNED},
        {"useAmount", NOLT_USE_AMOUNT},
        {"unknown", NOLT_UNKNOWN_KEY},
    };
    for (const auto& [name, result] : known)
        if (word == name)
            return result;
    return NOLT_FORGED; // signed, yet not a word the server says
}

// A verified license kept by this checker; lastSeen moves forward only, as a lease's.
struct KeptLicense
{
    // text is the file exactly as verified. It is compared when the same license is given again,
    // and written back after the lastSeen line.
    License license;
    std::string text;
    std::int64_t lastSeen = 0;
};

std::optional<std::string> readSmallFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text;
    char buffer[1024];
    // The loop condition also covers the last partial chunk, where read fails but gcount is still
    // positive. Reading stops as soon as the text passes 8192 bytes.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, std::size_t(in.gcount()));
        if (text.size() > 2 * kBodyLimit)
            return std::nullopt;
    }
    return text;
}

// Written beside and renamed over, so that a reader never meets half a file.
void writeWhole(const std::string& path, const std::string& text)
{
    // The temporary file is created 0600 and O_NOFOLLOW refuses a symlink there. A short write is
    // treated as a failure, and since the rename replaces the target in one step, any failure
    // leaves the previous file as it was.
    const std::string temporary = path + ".new";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0)
        ::unlink(temporary.c_str());
}

// A kept answer that verified again, with its times as numbers and the last time seen read from
// the lease file.
struct Lease
{
    CheckAnswer answer;
    std::int64_t expiration = 0;
    std::int64_t leaseUntil = 0;
    std::int64_t issued = 0;
    std::int64_t lastSeen = 0;
};

} // namespace

struct nolt_checker
{
    std::string url;
    std::string account;
    std::string program;
    std::vector<PublicKey> keys;
    std::string cacheDir;
    // Used when nolt_options gives no positive timeout. It also bounds the whole nolt_check call,
    // including waiting for the lock.
    long timeoutMs = 10000;
    std::string machine;
    std::int64_t (*now)(void*) = realNow;
    void* nowContext = nullptr;

    // Held for the whole of check: the one curl handle and the written map are used only under it.
    // nolt_check waits for it until the call's deadline.
    std::timed_mutex mutex;
    CURL* curl = nullptr; // kept, so that its connection stays open between checks
    // The lease end this checker last wrote, per key: a program that checks often rewrites its lease
    // only once it would move by more than kLeaseRewrite, not on every check.
    std::unordered_map<std::string, std::int64_t> written;
    // Licenses given to this checker, per key; with a cache folder they are kept there as well.
    // Their own lock: the lease alone may be consulted by a caller that did not get the check's.
    mutable std::mutex licenseMutex;
    mutable std::unordered_map<std::string, KeptLicense> licenses;

    // leasePath ends in ".lease", six characters, and those are swapped for ".license", so both
    // files share one hash name.
    std::string licensePath(std::string_view key) const
    {
        std::string path = leasePath(key);
        return path.replace(path.size() - 6, 6, ".license");
    }

    // A license verified for this checker's account, program and machine and for this key: anything
    // else, or a changed byte, is forged.
    std::optional<License> verifyLicense(std::string_view key, std::string_view text) const
    {
        auto license = readLicense(text);
        // The file's own fields must equal this checker's, and the signed message is rebuilt from
        // the checker's values as well. A license naming another machine fails on either count.
        if (!license || license->account != account || license->program != program || license->key != key ||
            license->machine != machine ||
            !licensedBy(keys, Asked{account, program, key, machine, {}}, *license))
            return std::nullopt;
        return license;
    }

    // The cache keeps the file as the server wrote it after one line with the last time seen.
    void keepLicense(std::string_view key, const KeptLicense& kept) const
    {
        // Without a cache folder the license lives only in memory for this checker.
        if (!cacheDir.empty())
            writeWhole(licensePath(key), "lastSeen=" + std::to_string(kept.lastSeen) + "\n" + kept.text);
    }

    // Caller holds licenseMutex.
    KeptLicense* keptLicense(std::string_view key) const
    {
        // Memory first. Otherwise the cache file is read, verified again, and stored in the map.
        // The pointer stays valid while licenseMutex is held, because unordered_map elements keep
        // their address on insert.
        const std::string keyText(key);
        if (auto it = licenses.find(keyText); it != licenses.end())
            return &it->second;
        if (cacheDir.empty())
            return nullptr;
        auto text = readSmallFile(licensePath(key));
        const std::size_t end = text ? text->find('\n') : std::string::npos;
        if (end == std::string::npos || !text->starts_with("lastSeen="))
            return nullptr;
        // "lastSeen=" is nine characters, so for "lastSeen=1234\n..." the number read is "1234"
        // and the license text starts after that line.
        auto seen = readNumber(std::string_view(*text).substr(9, end - 9));
        std::string file = text->substr(end + 1);
        auto license = verifyLicense(key, file);
        if (!seen || !license)
            return nullptr;
        return &(licenses[keyText] = KeptLicense{std::move(*license), std::move(file), *seen});
    }

    // Offline-ok until the license's end and the key's expiry, unless the clock went back.
    nolt_result judgeLicense(std::string_view key, KeptLicense& kept, nolt_answer& out) const
    {
        // These dereferences rely on readLicense having already required all three fields to
        // parse.
        const std::int64_t expiration = *readNumber(kept.license.expirationDate);
        const std::int64_t until = *readNumber(kept.license.until);
        const std::int64_t issued = *readNumber(kept.license.issued);
        out.expiration = expiration;
        out.lease_until = until;
        const std::int64_t at = now(nowContext);
        // At 1000 with lastSeen 2000, 1000 + 600 is below 2000, so the clock went back and the
        // license no longer holds. A license issued more than a day ahead of the machine's clock
        // is refused the same way. Expiration 0 means the key never expires.
        if (at + kClockSlack < kept.lastSeen || at + kIssuedSlack < issued || at >= until ||
            (expiration != 0 && at >= expiration))
            return NOLT_OFFLINE_EXPIRED;
        // The forward move is written to the cache, so a later restart still sees the latest time.
        if (at > kept.lastSeen) {
            kept.lastSeen = at;
            keepLicense(key, kept);
        }
        return NOLT_OFFLINE_OK;
    }

    nolt_result useLicense(std::string_view key, const std::string& path, nolt_answer& out) const
    {
        // An unreadable file is NOLT_INVALID, while one that reads but does not verify is
        // NOLT_FORGED. Both are decided before the lock is taken.
        auto text = readSmallFile(path);
        if (!text)
            return NOLT_INVALID;
        auto license = verifyLicense(key, *text);
        if (!license)
            return NOLT_FORGED;
        std::lock_guard lock(licenseMutex);
        KeptLicense fresh{std::move(*license), std::move(*text), 0};
        // The same file given again keeps the time this checker last saw.
        if (KeptLicense* before = keptLicense(key); before && before->text == fresh.text)
            fresh.lastSeen = before->lastSeen;
        // A different license for the key replaces the kept one and starts with lastSeen 0;
        // judgeLicense then raises it to the current time.
        KeptLicense& kept = licenses[std::string(key)] = std::move(fresh);
        keepLicense(key, kept);
        return judgeLicense(key, kept, out);
    }

    std::string leasePath(std::string_view key) const
    {
        // The NUL separators keep "ab","c" apart from "a","bc". The 16-byte hash gives 32 hex
        // characters, so the key never appears in the file name.
        std::string name = account + '\0' + program + '\0' + std::string(key);
        unsigned char digest[16];
        crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(name.data()),
                           name.size(), nullptr, 0);
        char hex[33];
        sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
        return cacheDir + "/" + hex + ".lease";
    }

    // The kept answer, verified again: a copied or edited file, or one from another machine, holds
    // nothing.
    std::optional<Lease> readLease(std::string_view key) const
    {
        if (cacheDir.empty())
            return std::nullopt;
        std::ifstream in(leasePath(key), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        // The layout is the line "nolt-lease-1" (13 bytes with LF), a "nonce=" line, a "lastSeen="
        // line, and then the answer body exactly as received.
        if (text.size() > 2 * kBodyLimit || !text.starts_with("nolt-lease-1\n"))
            return std::nullopt;
        std::istringstream lines(text.substr(13));
        std::string nonceLine, seenLine;
        std::getline(lines, nonceLine);
        std::getline(lines, seenLine);
        if (!nonceLine.starts_with("nonce=") || !seenLine.starts_with("lastSeen="))
            return std::nullopt;
        // The buffer is larger than the 32 nonce bytes check writes; it is shrunk to what was
        // decoded, so signedBy sees the original nonce.
        std::string nonce(64, '\0');
        std::size_t size = 0;
        const std::string encoded = nonceLine.substr(6);
        if (sodium_base642bin(reinterpret_cast<unsigned char*>(nonce.data()), nonce.size(), encoded.data(),
                              encoded.size(), nullptr, &size, nullptr,
                              sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
            return std::nullopt;
        nonce.resize(size);
        auto seen = readNumber(seenLine.substr(9));
        std::string rest((std::istreambuf_iterator<char>(lines)), {});
        auto answer = readAnswer(rest);
        // Only an "ok" is kept, and the signature is checked again with the stored nonce and this
        // checker's keys and machine.
        if (!seen || !answer || answer->result != "ok" ||
            !signedBy(keys, Asked{account, program, key, machine, nonce}, *answer))
            return std::nullopt;
        Lease lease;
        auto expiration = readNumber(answer->expirationDate);
        auto until = readNumber(answer->leaseUntil);
        auto issued = readNumber(answer->issued);
        if (!expiration || !until || !issued)
            return std::nullopt;
        lease.answer = std::move(*answer);
        lease.expiration = *expiration;
        lease.leaseUntil = *until;
        lease.issued = *issued;
        lease.lastSeen = *seen;
        return lease;
    }

    void writeLease(std::string_view key, std::string_view nonce, std::string_view body,
                    std::int64_t seen) const
    {
        if (cacheDir.empty())
            return;
        // The nonce is stored so that readLease can rebuild the signed message. The body is kept
        // byte for byte so its signature still verifies.
        writeWhole(leasePath(key), "nolt-lease-1\nnonce=" + base64UrlNoFill(nonce) +
                                       "\nlastSeen=" + std::to_string(seen) + "\n" + std::string(body));
    }

    // A refusal the server signed ends the lease and any license of the key; an "ok" without offline days
    // ends the lease only, since the license was the author's own word for this machine.
    void forgetLease(std::string_view key, bool withLicense) const
    {
        // Only the kept license is dropped here. The caller clears its own entry in written.
        if (withLicense) {
            std::lock_guard lock(licenseMutex);
            licenses.erase(std::string(key));
        }
        if (!cacheDir.empty()) {
            ::unlink(leasePath(key).c_str());
            if (withLicense)
                ::unlink(licensePath(key).c_str());
        }
    }

    // The last time seen moves forward only; a lease carries it so that a clock set back shows.
    void touchLease(std::string_view key, const Lease& lease, std::int64_t at) const
    {
        // Writes nothing when time has not moved forward. Otherwise only the lastSeen line
        // changes: the stored nonce is decoded again, and everything after that line is written
        // back unchanged.
        if (at <= lease.lastSeen)
            return;
        std::ifstream in(leasePath(key), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        const std::size_t from = text.find("\nlastSeen=");
        const std::size_t to = from == std::string::npos ? from : text.find('\n', from + 1);
        const std::size_t nonceFrom = text.find("\nnonce=");
        if (to == std::string::npos || nonceFrom == std::string::npos)
            return;
        // "\nnonce=" is seven characters, so the value runs from just after it to the next LF.
        const std::string nonceText =
            text.substr(nonceFrom + 7, text.find('\n', nonceFrom + 1) - nonceFrom - 7);
        std::string nonce(64, '\0');
        std::size_t size = 0;
        if (sodium_base642bin(reinterpret_cast<unsigned char*>(nonce.data()), nonce.size(), nonceText.data(),
                              nonceText.size(), nullptr, &size, nullptr,
                              sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
            return;
        nonce.resize(size);
        writeLease(key, nonce, text.substr(to + 1), at);
    }

    // The lease, else a license: whichever still holds.
    nolt_result offline(std::string_view key, nolt_result without, nolt_answer& out) const
    {
        // The lease is asked first. A license is consulted only when the lease does not give
        // NOLT_OFFLINE_OK.
        const nolt_result leased = offlineByLease(key, without, out);
        if (leased == NOLT_OFFLINE_OK)
            return leased;
        std::lock_guard lock(licenseMutex);
        KeptLicense* kept = keptLicense(key);
        if (!kept)
            return leased;
        nolt_answer byLicense = out;
        const nolt_result licensed = judgeLicense(key, *kept, byLicense);
        // The license's dates replace the lease's when the license holds, or when there was no
        // lease. When both have ended, the result is the license's but out keeps the lease's
        // dates.
        if (licensed == NOLT_OFFLINE_OK || leased == without)
            out = byLicense;
        return licensed;
    }

    nolt_result offlineByLease(std::string_view key, nolt_result without, nolt_answer& out) const
    {
        auto lease = readLease(key);
        // With no lease, out is left alone and the caller's own reason (busy or unreachable) is
        // returned.
        if (!lease)
            return without;
        out.expiration = lease->expiration;
        out.lease_until = lease->leaseUntil;
        const std::int64_t at = now(nowContext);
        const bool clockWentBack = at + kClockSlack < lease->lastSeen || at + kIssuedSlack < lease->issued;
        // A leaseUntil of 0 is an "ok" that granted no offline days, so it cannot hold offline.
        if (clockWentBack || lease->leaseUntil == 0 || at >= lease->leaseUntil ||
            (lease->expiration != 0 && at >= lease->expiration))
            return NOLT_OFFLINE_EXPIRED;
        touchLease(key, *lease, at);
        return NOLT_OFFLINE_OK;
    }

    nolt_result check(std::string_view key, std::string_view winUsername, long budgetMs, nolt_answer& out)
    {
        // 32 random bytes, sent as 43 base64url characters. The answer must be signed over them,
        // so an old answer replayed does not verify.
        unsigned char nonceBytes[32];
        randombytes_buf(nonceBytes, sizeof nonceBytes);
        const std::string nonce(reinterpret_cast<const char*>(nonceBytes), sizeof nonceBytes);

        const auto escape = [&](std::string_view text) {
            char* escaped = curl_easy_escape(curl, text.data(), int(text.size()));
            std::string result = escaped ? escaped : "";
            curl_free(escaped);
            return result;
        };
        // The separator follows the configured URL. For example, "...index.php?access=yes" gets
        // "&checkKey=yes...", and a URL without '?' gets "?".
        std::string target = url + (url.find('?') == std::string::npos ? "?" : "&") +
                             "checkKey=yes&account=" + escape(account) + "&program=" + escape(program) +
                             "&key=" + escape(key) + "&winUsername=" + escape(winUsername) +
                             "&machine=" + escape(machine) + "&nonce=" + base64UrlNoFill(nonce);
        std::string body;
        curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        // The budget is what is left of the caller's timeout, not the full timeout set in
        // nolt_open.
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, budgetMs);
        const CURLcode code = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // A body cut off by collect is not a network failure. It continues, and at 200 it ends as
        // NOLT_FORGED below.
        if (code != CURLE_OK && code != CURLE_WRITE_ERROR)
            return offline(key, NOLT_UNREACHABLE, out);
        if (status == 429)
            return offline(key, NOLT_BUSY, out);
        // Redirects are not followed, so a 3xx lands here, as does any other non-200 status.
        if (status != 200)
            return offline(key, NOLT_UNREACHABLE, out);

        auto answer = readAnswer(body);
        // "busy" is never signed: it grants nothing, the lease decides.
        if (answer && answer->result == "busy" && answer->signature.empty())
            return offline(key, NOLT_BUSY, out);
        if (code != CURLE_OK || !answer ||
            !signedBy(keys, Asked{account, program, key, machine, nonce}, *answer))
            return NOLT_FORGED;
        auto expiration = readNumber(answer->expirationDate);
        auto until = readNumber(answer->leaseUntil);
        auto issued = readNumber(answer->issued);
        // A lease that ends before it was issued is refused; an end of 0 means no offline days.
        if (!expiration || !until || !issued || (*until != 0 && *until < *issued))
            return NOLT_FORGED;
        const nolt_result result = resultOf(answer->result);
        out.expiration = *expiration;
        out.lease_until = *until;
        // A refusal ends whatever lease was kept; only an "ok" with offline days leaves one.
        const std::string keyText(key);
        // An answer with an unknown word returns NOLT_FORGED and leaves the kept lease and license
        // untouched.
        if (result == NOLT_OK && *until != 0) {
            auto last = written.find(keyText);
            if (last == written.end() || *until - last->second > kLeaseRewrite) {
                // Writes the current time as lastSeen. written records the end, so repeated checks
                // skip the file until the end moves more than an hour.
                writeLease(key, nonce, body, now(nowContext));
                written[keyText] = *until;
            }
        } else if (result != NOLT_FORGED) {
            // An "ok" without offline days removes only the lease; a refusal removes the license
            // too.
            forgetLease(key, result != NOLT_OK);
            written.erase(keyText);
        }
        return result;
    }
};

extern "C" {

nolt_checker* nolt_open(const nolt_options* options)
{
    static std::once_flag once;
    static bool ready = false;
    // Global set-up runs once per process. If it fails, every later nolt_open returns null.
    std::call_once(once,
                   [] { ready = sodium_init() >= 0 && curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    if (!ready || !options || !options->server_url || !options->account || !options->program ||
        !options->public_keys || options->public_key_count == 0)
        return nullptr;
    auto checker = std::make_unique<nolt_checker>();
    checker->url = options->server_url;
    checker->account = options->account;
    checker->program = options->program;
    for (std::size_t i = 0; i < options->public_key_count; ++i) {
        // A null or undecodable key fails the whole open. The unique_ptr frees the partly built
        // checker.
        auto key = options->public_keys[i] ? readPublicKey(options->public_keys[i]) : std::nullopt;
        if (!key)
            return nullptr;
        checker->keys.push_back(std::move(*key));
    }
    if (options->cache_dir)
        checker->cacheDir = options->cache_dir;
    if (options->timeout_ms > 0)
        checker->timeoutMs = options->timeout_ms;
    checker->machine = options->machine ? options->machine : machineCode();
    if (options->now) {
        checker->now = options->now;
        checker->nowContext = options->now_context;
    }
    checker->curl = curl_easy_init();
    if (!checker->curl)
        return nullptr;
    CURL* curl = checker->curl;
    // No signals, so libcurl timeouts work from any thread. Only http and https are allowed, and
    // redirects are not followed.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, checker->timeoutMs);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, checker->timeoutMs);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "noltcheck/1");
    return checker.release();
}

void nolt_close(nolt_checker* checker)
{
    // A null checker is accepted and ignored.
    if (!checker)
        return;
    curl_easy_cleanup(checker->curl);
    delete checker;
}

nolt_result nolt_check(nolt_checker* checker, const char* key, const char* winUsername, nolt_answer* answer)
{
    // An empty or null key, or a null checker, stays NOLT_INVALID with zero dates.
    nolt_answer out{NOLT_INVALID, 0, 0};
    if (checker && key && *key) {
        // The timeout covers the whole call: a check that waited for another thread's has only what is
        // left of it, and one that cannot start in time goes by the lease alone.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(checker->timeoutMs);
        std::unique_lock lock(checker->mutex, deadline);
        // The time left is measured after the lock is taken. With a 10000 ms timeout and 9990 ms
        // spent waiting, the request gets 10 ms.
        const long left = long(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count());
        if (!lock.owns_lock() || left <= 0)
            out.result = checker->offline(key, NOLT_BUSY, out);
        else
            out.result = checker->check(key, winUsername ? winUsername : "", left, out);
    }
    if (answer)
        *answer = out;
    return out.result;
}

const char* nolt_result_name(nolt_result result)
{
    // Values outside the enum also fall through to "invalid".
    switch (result) {
    case NOLT_OK:
        return "ok";
    case NOLT_EXPIRED:
        return "expired";
    case NOLT_KEY_BANNED:
        return "keyBanned";
    case NOLT_USER_BANNED:
        return "userBanned";
    case NOLT_PROGRAM_BANNED:
        return "programBanned";
    case NOLT_IP_BANNED:
        return "ipBanned";
    case NOLT_WIN_USER_BANNED:
        return "winUserBanned";
    case NOLT_USE_AMOUNT:
        return "useAmount";
    case NOLT_UNKNOWN_KEY:
        return "unknownKey";
    case NOLT_OFFLINE_OK:
        return "offlineOk";
    case NOLT_OFFLINE_EXPIRED:
        return "offlineExpired";
    case NOLT_FORGED:
        return "forged";
    case NOLT_BUSY:
        return "busy";
    case NOLT_UNREACHABLE:
        return "unreachable";
    case NOLT_INVALID:
        break;
    }
    return "invalid";
}

nolt_result nolt_use_license(nolt_checker* checker, const char* key, const char* path, nolt_answer* answer)
{
    nolt_answer out{NOLT_INVALID, 0, 0};
    // A null path, null checker or empty key gives NOLT_INVALID.
    if (checker && key && *key && path)
        out.result = checker->useLicense(key, path, out);
    if (answer)
        *answer = out;
    return out.result;
}

size_t nolt_machine_code(char* buffer, size_t size)
{
    // machineCode hashes with libsodium, which may not be initialised when no checker was opened.
    if (sodium_init() < 0)
        return 0;
    const std::string code = machineCode();
    // The buffer must hold the 32 characters and their zero, so at least 33 bytes.
    if (!buffer || size <= code.size())
        return 0;
    std::memcpy(buffer, code.c_str(), code.size() + 1);
    return code.size();
}

} // extern "C"
