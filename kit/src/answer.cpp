/*
 * Parses the server's signed texts and checks their signatures with libsodium. readAnswer and
 * readLicense turn a [CHECK] answer or a license file into structs whose fields are still text,
 * both through one strict line reader. signedBy and licensedBy then rebuild the exact signed
 * message: a tag, the values this program asked with, and the returned fields, each
 * length-prefixed. They accept it when a configured key whose ID matches verifies either the main
 * or the next signature. readPublicKey turns a Base64 key into its raw bytes and the short ID that
 * answers and licenses name it by.
 */
#include "answer.h"

#include <sodium.h>

#include <cstring>
#include <initializer_list>

namespace nolt::kit {
namespace {

// Shared by answers and licenses: a longer text is refused before any parsing, so nothing larger
// is ever split into lines.
constexpr std::size_t kAnswerLimit = 4096;

// The signed layouts of docs/protocol.md: each field as its length in 4 bytes, big-endian, and its bytes.
std::string lengthPrefixed(std::initializer_list<std::string_view> fields)
{
    // Each field's length goes first, so no value can shift into its neighbour. For example, "ok"
    // becomes the bytes 00 00 00 02 followed by 'o' 'k', and "ab","c" never encodes like "a","bc".
    std::string out;
    for (std::string_view field : fields) {
        const auto size = static_cast<std::uint32_t>(field.size());
        out += static_cast<char>(size >> 24);
        out += static_cast<char>(size >> 16);
        out += static_cast<char>(size >> 8);
        out += static_cast<char>(size);
        out.append(field);
    }
    return out;
}

// The Base64 must decode in full, with nothing left over, to exactly crypto_sign_BYTES. A short,
// long or trailing-junk signature fails here before libsodium's detached verification runs on the
// raw message bytes.
bool verify(const PublicKey& key, const std::string& message, std::string_view signatureBase64)
{
    unsigned char signature[crypto_sign_BYTES];
    std::size_t size = 0;
    const char* end = nullptr;
    if (sodium_base642bin(signature, sizeof signature, signatureBase64.data(), signatureBase64.size(),
                          nullptr, &size, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        size != sizeof signature || end != signatureBase64.data() + signatureBase64.size())
        return false;
    return crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(message.data()),
                                       message.size(),
                                       reinterpret_cast<const unsigned char*>(key.bytes.data())) == 0;
}

// Either signature of an answer or a license, each by the key its ID names.
bool signedByAny(const std::vector<PublicKey>& keys, const std::string& message, std::string_view keyId,
                 std::string_view signature, std::string_view nextKeyId, std::string_view nextSignature)
{
    // Every key is tried, and a key is used only for the signature whose ID names it. An empty
    // next ID means there is no second signature, so the main one must verify.
    for (const PublicKey& key : keys) {
        if (key.id == keyId && verify(key, message, signature))
            return true;
        if (!nextKeyId.empty() && key.id == nextKeyId && verify(key, message, nextSignature))
            return true;
    }
    return false;
}

// Lines of "name=value" after a first line, each name one of fields and given once; every line ends
// in LF, and no value is empty or holds a CR.
template <typename Fields> bool readLines(std::string_view body, Fields&& fieldOf)
{
    // The callback hands back the string to fill, or null for an unknown name. An empty body is
    // accepted with nothing filled, which leaves the required-field checks to the caller. A final
    // line without LF fails.
    while (!body.empty()) {
        const std::size_t end = body.find('\n');
        if (end == std::string_view::npos)
            return false;
        const std::string_view text = body.substr(0, end);
        body.remove_prefix(end + 1);
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos)
            return false;
        // Only the first '=' splits, so a value may hold more of them. For example,
        // "signature=ab==" gives the name "signature" and the value "ab==".
        const std::string_view value = text.substr(equals + 1);
        std::string* field = fieldOf(text.substr(0, equals));
        // An unknown name or a repeated one could only make one text say two things.
        if (!field || !field->empty() || value.empty() || value.find('\r') != std::string_view::npos)
            return false;
        field->assign(value);
    }
    return true;
}

} // namespace

// At most 18 digits means the largest value is 10^18 - 1, below the int64 maximum, so the
// accumulation cannot overflow. A sign, blank, empty text or 19th digit yields no number.
std::optional<std::int64_t> readNumber(std::string_view text)
{
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<CheckAnswer> readAnswer(std::string_view body)
{
    if (body.size() > kAnswerLimit)
        return std::nullopt;
    CheckAnswer answer;
    // The header and its line end must match byte for byte. A CRLF header or a missing "[CHECK]"
    // line is no answer.
    constexpr std::string_view yes = "yes\n[CHECK]\n", no = "no\n[CHECK]\n";
    answer.yes = body.starts_with(yes);
    if (!answer.yes && !body.starts_with(no))
        return std::nullopt;
    body.remove_prefix(answer.yes ? yes.size() : no.size());
    const bool grouped = readLines(body, [&](std::string_view name) -> std::string* {
        return name == "result"           ? &answer.result
               : name == "expirationDate" ? &answer.expirationDate
               : name == "issued"         ? &answer.issued
               : name == "leaseUntil"     ? &answer.leaseUntil
               : name == "keyID"          ? &answer.keyId
               : name == "signature"      ? &answer.signature
               : name == "nextKeyID"      ? &answer.nextKeyId
               : name == "nextSignature"  ? &answer.nextSignature
                                          : nullptr;
    });
    // The first line must agree with the result: "yes" only with "ok", and "no" with anything
    // else. So "yes" with result=expired is refused, while "no" with result=busy passes and is
    // left for the caller to judge.
    if (!grouped || answer.result.empty() || answer.yes != (answer.result == "ok"))
        return std::nullopt;
    return answer;
}

std::optional<PublicKey> readPublicKey(std::string_view base64)
{
    // The key bytes are decoded with libsodium, so the library is initialised first; a failure
    // there means no key.
    if (sodium_init() < 0)
        return std::nullopt;
    PublicKey key;
    key.bytes.resize(crypto_sign_PUBLICKEYBYTES);
    std::size_t size = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(key.bytes.data()), key.bytes.size(), base64.data(),
                          base64.size(), nullptr, &size, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        size != crypto_sign_PUBLICKEYBYTES || end != base64.data() + base64.size())
        return std::nullopt;
    // The ID is the first 8 bytes of a 32-byte generic hash of the raw key, written as 16 hex
    // characters plus the terminator that hex[17] leaves room for.
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(key.bytes.data()),
                       key.bytes.size(), nullptr, 0);
    char hex[17];
    sodium_bin2hex(hex, sizeof hex, digest, 8);
    key.id = hex;
    return key;
}

// The message binds account, program, key, machine and this request's nonce, so an answer replayed
// from another check, or for another machine, does not verify.
bool signedBy(const std::vector<PublicKey>& keys, const Asked& asked, const CheckAnswer& answer)
{
    // "Signed checks" in docs/protocol.md.
    const std::string message =
        lengthPrefixed({"nolt-check-1", asked.account, asked.program, asked.key, asked.machine, asked.nonce,
                        answer.result, answer.expirationDate, answer.issued, answer.leaseUntil});
    return signedByAny(keys, message, answer.keyId, answer.signature, answer.nextKeyId, answer.nextSignature);
}

// The header must be exact, and the size limit is the same one answers use.
std::optional<License> readLicense(std::string_view text)
{
    constexpr std::string_view tag = "nolt-license-1\n";
    if (text.size() > kAnswerLimit || !text.starts_with(tag))
        return std::nullopt;
    License license;
    const bool read = readLines(text.substr(tag.size()), [&](std::string_view name) -> std::string* {
        return name == "account"          ? &license.account
               : name == "program"        ? &license.program
               : name == "key"            ? &license.key
               : name == "machine"        ? &license.machine
               : name == "expirationDate" ? &license.expirationDate
               : name == "issued"         ? &license.issued
               : name == "until"          ? &license.until
               : name == "keyID"          ? &license.keyId
               : name == "signature"      ? &license.signature
               : name == "nextKeyID"      ? &license.nextKeyId
               : name == "nextSignature"  ? &license.nextSignature
                                          : nullptr;
    });
    // Both signature ID and signature are required, while the next pair may be absent. The three
    // times must be numbers, so licensedBy's signature and later readNumber dereferences work on
    // values already known to parse.
    if (!read || license.account.empty() || license.program.empty() || license.key.empty() ||
        license.machine.empty() || !readNumber(license.expirationDate) || !readNumber(license.issued) ||
        !readNumber(license.until) || license.keyId.empty() || license.signature.empty())
        return std::nullopt;
    return license;
}

// No nonce takes part, because a license is made ahead of time and not in answer to one request.
bool licensedBy(const std::vector<PublicKey>& keys, const Asked& asked, const License& license)
{
    // "Offline licenses" in docs/protocol.md, rebuilt from what this program knows, not from what the file
    // says: a license for anything else cannot verify.
    const std::string message =
        lengthPrefixed({"nolt-license-1", asked.account, asked.program, asked.key, asked.machine,
                        license.expirationDate, license.issued, license.until});
    return signedByAny(keys, message, license.keyId, license.signature, license.nextKeyId,
                       license.nextSignature);
}

// sodium_base64_encoded_len counts the terminating zero, and the string is trimmed to the written
// text. For example, 32 nonce bytes give 44 allocated and 43 characters kept.
std::string base64UrlNoFill(std::string_view bytes)
{
    constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), variant);
    out.resize(std::strlen(out.c_str()));
    return out;
}

} // namespace nolt::kit
