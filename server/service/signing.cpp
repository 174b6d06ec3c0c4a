/*
 * Builds the byte strings that signed checks and offline licenses cover, and holds the server's
 * Ed25519 key that signs them. Both canonical forms pass a tag and their facts through
 * lengthPrefixed, which writes each field with appendField. A SigningKey comes only from load or
 * loadOrCreate: both run ensureSodium first, turn a one-line Base64 seed file into 32 seed bytes
 * and call fromSeed, which derives the pair into sodium's guarded memory. A move hands the secret
 * pointer over and nulls the source, so exactly one object frees it.
 */
#include "service/signing.h"

#include "storage/database.h"
#include "wire/config.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace nolt {
namespace {

// Each tag is the first field and is length-prefixed like any fact.
constexpr std::string_view kCheckTag = "nolt-check-1";
constexpr std::string_view kLicenseTag = "nolt-license-1";
// The file holds the 32-byte seed in Base64 on one line; the pair follows from it.
constexpr std::size_t kSeedBytes = crypto_sign_SEEDBYTES;

void appendField(std::string& out, std::string_view bytes)
{
    // Example: a 5-byte field gives 00 00 00 05 and then its bytes; each shift brings one byte to
    // the bottom, and the char cast keeps only those low 8 bits.
    const auto size = static_cast<std::uint32_t>(bytes.size());
    out += static_cast<char>(size >> 24);
    out += static_cast<char>(size >> 16);
    out += static_cast<char>(size >> 8);
    out += static_cast<char>(size);
    out.append(bytes);
}

std::string base64(const unsigned char* bytes, std::size_t size, int variant)
{
    // The encoded length counts a terminating NUL, so the string starts one byte long; strlen cuts
    // it to the characters written (32 bytes give 44).
    std::string out(sodium_base64_encoded_len(size, variant), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes, size, variant);
    out.resize(std::strlen(out.c_str()));
    return out;
}

[[noreturn]] void refuse(const std::string& path, const std::string& why)
{
    throw std::runtime_error("signing key " + path + ": " + why);
}

void ensureSodium()
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
}

std::string readSeedFile(const std::string& path)
{
    // O_NOFOLLOW refuses a symbolic link at the path; O_CLOEXEC keeps the descriptor out of child
    // processes.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        refuse(path, std::strerror(errno));
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        refuse(path, "not a regular file");
    }
    // Whoever reads the file can sign answers in this server's name.
    if (info.st_mode & 077) {
        ::close(fd);
        refuse(path, "others may read it (chmod 600)");
    }
    // A seed line is 44 characters and a newline, so one read takes all of it; a longer file is
    // cut at 256 bytes and then fails to decode in load. A failed read (-1) gives empty text,
    // which load refuses. The buffer is wiped because it held the seed.
    char buffer[256];
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    std::string text(buffer, got > 0 ? std::size_t(got) : 0);
    sodium_memzero(buffer, sizeof buffer);
    // Trims every trailing LF and CR, so a file ending in CRLF decodes as well.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

} // namespace

// Each field as its length in 4 bytes, big-endian, and its bytes.
std::string lengthPrefixed(std::initializer_list<std::string_view> fields)
{
    // The exact size is summed first so the string is allocated once.
    std::size_t size = 0;
    for (std::string_view field : fields)
        size += 4 + field.size();
    std::string out;
    out.reserve(size);
    for (std::string_view field : fields)
        appendField(out, field);
    return out;
}

std::string canonicalCheck(const CheckFacts& facts)
{
    // The order here is the signed order: moving a field changes every signature. Numbers go in as
    // decimal text.
    return lengthPrefixed({kCheckTag, facts.account, facts.program, facts.key, facts.machine, facts.nonce,
                           facts.result, std::to_string(facts.expirationDate), std::to_string(facts.issued),
                           std::to_string(facts.leaseUntil)});
}

std::string canonicalLicense(const LicenseFacts& facts)
{
    return lengthPrefixed({kLicenseTag, facts.account, facts.program, facts.key, facts.machine,
                           std::to_string(facts.expirationDate), std::to_string(facts.issued),
                           std::to_string(facts.until)});
}

SigningKey::SigningKey() = default;

// The source keeps a null secret, so its destructor frees nothing.
SigningKey::SigningKey(SigningKey&& other) noexcept
    : m_secret(std::exchange(other.m_secret, nullptr)), m_publicBase64(std::move(other.m_publicBase64)),
      m_keyId(std::move(other.m_keyId))
{
}

SigningKey& SigningKey::operator=(SigningKey&& other) noexcept
{
    // Without the self-check, freeing m_secret would free the very pointer about to be taken back.
    if (this != &other) {
        if (m_secret)
            sodium_free(m_secret);
        m_secret = std::exchange(other.m_secret, nullptr);
        m_publicBase64 = std::move(other.m_publicBase64);
        m_keyId = std::move(other.m_keyId);
    }
    return *this;
}

SigningKey::~SigningKey()
{
    if (m_secret)
        sodium_free(m_secret);
}

SigningKey SigningKey::fromSeed(const unsigned char* seed)
{
    SigningKey key;
    // libsodium's 64-byte secret key holds the seed and the public key; crypto_sign_seed_keypair
    // writes both parts from the seed.
    key.m_secret = static_cast<unsigned char*>(sodium_malloc(crypto_sign_SECRETKEYBYTES));
    if (!key.m_secret)
        throw std::runtime_error("no memory for the signing key");
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    crypto_sign_seed_keypair(publicKey, key.m_secret, seed);
    key.m_publicBase64 = base64(publicKey, sizeof publicKey, sodium_base64_VARIANT_ORIGINAL);
    // The ID hashes the 32 raw public-key bytes, not their Base64.
    key.m_keyId = keyIdOf(std::string_view(reinterpret_cast<const char*>(publicKey), sizeof publicKey));
    return key;
}

SigningKey SigningKey::load(const std::string& path)
{
    ensureSodium();
    std::string text = readSeedFile(path);
    unsigned char seed[kSeedBytes];
    std::size_t size = 0;
    // Decoding must succeed and give exactly 32 bytes; with no characters to ignore, stray blanks
    // inside the line make it fail.
    const bool good = sodium_base642bin(seed, sizeof seed, text.data(), text.size(), nullptr, &size, nullptr,
                                        sodium_base64_VARIANT_ORIGINAL) == 0 &&
                      size == kSeedBytes;
    // The text is wiped whether or not it decoded, before refuse can throw.
    sodium_memzero(text.data(), text.size());
    if (!good)
        refuse(path, "does not hold a key (one line: 32 bytes in Base64)");
    SigningKey key = fromSeed(seed);
    sodium_memzero(seed, sizeof seed);
    return key;
}

SigningKey SigningKey::loadOrCreate(const std::string& path)
{
    ensureSodium();
    // Made with O_EXCL, so that two servers starting together on one file agree on the key: the
    // one that loses the race reads the winner's.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        // An existing file is read as it stands; any other open error is refused.
        if (errno == EEXIST)
            return load(path);
        refuse(path, std::strerror(errno));
    }
    unsigned char seed[kSeedBytes];
    randombytes_buf(seed, sizeof seed);
    std::string line = base64(seed, sizeof seed, sodium_base64_VARIANT_ORIGINAL) + "\n";
    // A short write counts as a failure, and so does a failed fsync.
    const bool written = ::write(fd, line.data(), line.size()) == ssize_t(line.size()) && ::fsync(fd) == 0;
    ::close(fd);
    sodium_memzero(line.data(), line.size());
    if (!written) {
        sodium_memzero(seed, sizeof seed);
        ::unlink(path.c_str());
        refuse(path, "cannot be written");
    }
    SigningKey key = fromSeed(seed);
    sodium_memzero(seed, sizeof seed);
    return key;
}

std::string SigningKey::sign(std::string_view message) const
{
    unsigned char signature[crypto_sign_BYTES];
    // Needs a key made by load or loadOrCreate; a moved-from object holds no secret. The 64-byte
    // signature comes out as 88 Base64 characters.
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), m_secret);
    return base64(signature, sizeof signature, sodium_base64_VARIANT_ORIGINAL);
}

std::string defaultSigningKeyPath(const ServerConfig& config)
{
    // PostgreSQL has no file to stand beside; the outbox's directory is the one place a packaged
    // service may write.
    const bool sqlite = databaseKind(config.databasePath) == DatabaseKind::Sqlite;
    // With neither file to stand beside, the name is relative to the working directory.
    if (!sqlite && config.outboxPath.empty())
        return "signing.key";
    const std::string& beside = sqlite ? config.databasePath : config.outboxPath;
    // Example: "/var/lib/db.sqlite" gives "/var/lib/signing.key", "db.sqlite" gives
    // "./signing.key", and "/db" gives "/signing.key".
    std::size_t slash = beside.rfind('/');
    return (slash == std::string::npos ? std::string(".") : beside.substr(0, slash)) + "/signing.key";
}

std::string keyIdOf(std::string_view publicKey)
{
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(publicKey.data()),
                       publicKey.size(), nullptr, 0);
    // 8 bytes make 16 hex digits; the 17th byte holds the NUL that sodium_bin2hex writes.
    char hex[17];
    sodium_bin2hex(hex, sizeof hex, digest, 8);
    return hex;
}

std::optional<std::string> decodeNonce(std::string_view text)
{
    // 64 bytes are 86 characters; anything longer is refused before it is decoded.
    if (text.size() < 22 || text.size() > 86)
        return std::nullopt;
    std::string bytes(64, '\0');
    std::size_t size = 0;
    const char* end = nullptr;
    // end must reach the last character, so trailing non-Base64 text is refused rather than
    // ignored.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                          text.size(), nullptr, &size, &end, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
        end != text.data() + text.size() || size < 16 || size > 64)
        return std::nullopt;
    bytes.resize(size);
    return bytes;
}

} // namespace nolt
