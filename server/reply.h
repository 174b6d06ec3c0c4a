#pragma once

#include <string>

namespace nolt {

struct Reply
{
    std::string body;
    std::string contentType = "text/plain; charset=utf-8";
    // Why the answer is what it is, for the log only (e.g. "refused credentials").
    std::string note = {};
};

Reply yes();
Reply no();
Reply exists();

} // namespace nolt
