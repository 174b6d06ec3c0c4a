#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nolt {

struct ServerConfig;

// What a signed key check vouches for, in the order it is signed (see "Signed checks" in
// docs/protocol.md). The nonce is the decoded bytes the caller sent.
struct CheckFacts
{
    std::string_view account;
    std::string_view program;
    std::string_view key;
    std::string_view machine;
    std::string_view nonce;
    std::string_view result;
    std::int64_t expirationDate = 0;
    std::int64_t issued = 0;
    std::int64_t leaseUntil = 0;
};

// The exact bytes a check's signature covers: a tag, then every fact as a 4-byte big-endian
// length and its bytes, numbers as decimal ASCII. Fixed lengths never leave two fact lists
// with the same bytes, whatever the facts hold.
std::string canonicalCheck(const CheckFacts& facts);

// What an offline license vouches for, in the order it is signed (see "Offline licenses" in
// docs/protocol.md). Its own tag keeps a check's signature from ever passing as a license's.
struct LicenseFacts
{
    std::string_view account;
    std::string_view program;
    std::string_view key;
    std::string_view machine;
    std::int64_t expirationDate = 0;
    std::int64_t issued = 0;
    std::int64_t until = 0;
};
std::string canonicalLicense(const LicenseFacts& facts);

// One Ed25519 key pair. The secret part stays in this object: nothing hands it out, nothing
// logs it.
class SigningKey final
{
public:
    // Reads the key at path, or makes one there (mode 0600) when no file exists. A file that
    // others may read, or that does not hold a key, is refused: std::runtime_error.
    static SigningKey loadOrCreate(const std::string& path);
    // Reads an existing key only (the next key of a change-over is made by its owner).
    static SigningKey load(const std::string& path);

    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;
    SigningKey(SigningKey&&) noexcept;
    SigningKey& operator=(SigningKey&&) noexcept;
    ~SigningKey();

    const std::string& publicKeyBase64() const { return m_publicBase64; }
    const std::string& keyId() const { return m_keyId; }
    // Base64 of the 64-byte detached signature.
    std::string sign(std::string_view message) const;

private:
    SigningKey();
    static SigningKey fromSeed(const unsigned char* seed);

    unsigned char* m_secret = nullptr; // 64 bytes in guarded memory
    std::string m_publicBase64;
    std::string m_keyId;
};

// Where the key lives when no signing-key-file was given: beside a SQLite database, beside the
// outbox for PostgreSQL (where every instance must be given the same file instead).
std::string defaultSigningKeyPath(const ServerConfig& config);

// A key ID: the first 8 bytes of BLAKE2b-256 of the public key, in lower-case hex.
std::string keyIdOf(std::string_view publicKey);

// A nonce as the kit sends it: Base64url without fill, 16 to 64 bytes once decoded.
std::optional<std::string> decodeNonce(std::string_view text);

} // namespace nolt
