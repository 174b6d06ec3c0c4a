#pragma once

#include <string>
#include <string_view>

namespace nolt {

// MD5 (RFC 1321) as 32 lower-case hexadecimal digits: the form in which the console
// sends passwords and in which a backup keeps its password. It is a wire format here,
// never the way the server protects a password at rest.
std::string md5Hex(std::string_view data);

} // namespace nolt
