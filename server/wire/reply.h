#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nolt {

// A body made piece by piece while it is sent, so that a large one starts leaving before it is
// whole and is never held whole in memory.
class BodySource
{
public:
    virtual ~BodySource() = default;
    // The exact number of bytes that the pieces add up to.
    virtual std::size_t size() const = 0;
    // Replaces chunk with the next piece; false once every piece was given.
    virtual bool next(std::string& chunk) = 0;
    // A body that lies whole in memory already: its parts, which stay put while the source lives, are
    // sent from where they lie in place of the pieces. Empty where the pieces are made as they go.
    virtual std::vector<std::string_view> parts() const { return {}; }
};

struct Reply
{
    std::string body;
    std::string contentType = "text/plain; charset=utf-8";
    // Why the answer is what it is, for the log only (e.g. "refused credentials").
    std::string note = {};
    // In place of body, where the caller asked for a body that may come in pieces.
    std::shared_ptr<BodySource> source = {};
    // Other than 200 only where the caller was told to expect it (a signed check held back by a
    // rate limit: 429 with Retry-After in seconds).
    int status = 200;
    int retryAfter = 0;
};

Reply yes();
Reply no();
Reply exists();

} // namespace nolt
