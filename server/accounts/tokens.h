#pragma once

#include <string>
#include <string_view>

namespace nolt {

// 256 random bits, Base64url without padding: what a confirmation link or a device carries.
std::string newToken();
// What the database keeps of a token (BLAKE2b, hex): a copy of the database lets nobody confirm an
// address or pass for a device.
std::string tokenHash(std::string_view token);

} // namespace nolt
