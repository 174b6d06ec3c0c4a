#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nolt::kit {

// A [CHECK] answer as the server wrote it, every value still text.
struct CheckAnswer
{
    bool yes = false;
    std::string result;
    std::string expirationDate;
    std::string issued;
    std::string leaseUntil;
    std::string keyId;
    std::string signature;
    std::string nextKeyId;
    std::string nextSignature;
};

// Strict: a "yes" or "no" line, "[CHECK]", then known names once each. Anything else, or a body
// over 4 KiB, is no answer at all.
std::optional<CheckAnswer> readAnswer(std::string_view body);

// A whole decimal number of at most 18 digits, without sign or blanks.
std::optional<std::int64_t> readNumber(std::string_view text);

struct PublicKey
{
    std::string bytes; // 32
    std::string id;
};
std::optional<PublicKey> readPublicKey(std::string_view base64);

struct Asked
{
    std::string_view account;
    std::string_view program;
    std::string_view key;
    std::string_view machine;
    std::string_view nonce; // raw bytes
};

// True when a key among keys signed exactly this answer to exactly this question.
bool signedBy(const std::vector<PublicKey>& keys, const Asked& asked, const CheckAnswer& answer);

// An offline license file as the server wrote it (see "Offline licenses" in docs/protocol.md), every
// value still text.
struct License
{
    std::string account;
    std::string program;
    std::string key;
    std::string machine;
    std::string expirationDate;
    std::string issued;
    std::string until;
    std::string keyId;
    std::string signature;
    std::string nextKeyId;
    std::string nextSignature;
};

// Strict as readAnswer: the line "nolt-license-1", then known names once each, every line ended, at
// most 4 KiB. The numbers are checked here, so that a license read is one a verifier can judge.
std::optional<License> readLicense(std::string_view text);

// True when a key among keys signed this license for exactly this account, program, key and machine.
bool licensedBy(const std::vector<PublicKey>& keys, const Asked& asked, const License& license);

std::string base64UrlNoFill(std::string_view bytes);

} // namespace nolt::kit
