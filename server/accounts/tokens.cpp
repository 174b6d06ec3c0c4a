/*
 * newToken() draws 32 random bytes and encodes them as URL-safe Base64 without padding.
 * tokenHash() turns a token into the lowercase hex of its unkeyed 32-byte BLAKE2b digest: 64
 * characters.
 */
#include "accounts/tokens.h"

#include <sodium.h>

namespace nolt {

std::string newToken()
{
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    // The encoded length includes the terminating null, so text converts straight to a string of
    // 43 characters.
    char text[sodium_base64_ENCODED_LEN(sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(text, sizeof text, bytes, sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    return text;
}

std::string tokenHash(std::string_view token)
{
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(token.data()),
                       token.size(), nullptr, 0);
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

} // namespace nolt
