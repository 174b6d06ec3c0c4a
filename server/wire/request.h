#pragma once

#include <string>
#include <string_view>

namespace nolt {

// A request as the HTTP front hands it over, whole: what the commands may know of the
// connection and the message.
struct RequestInfo
{
    std::string peer;   // the caller's address as the socket saw it
    std::string host;   // the Host header
    std::string target; // the raw request target, query included
    std::string forwardedFor;
    bool post = false;
    std::string_view form = {}; // a POST's form body, read with the target's query
    // The caller sends a Reply's source piece by piece; others get every body whole.
    bool bodyInPieces = false;
};

} // namespace nolt
