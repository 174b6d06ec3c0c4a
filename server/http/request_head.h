#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nolt::http {

// What the server holds of a request's head, whatever the client sends.
constexpr std::size_t kTargetLimit = 1024 * 1024;
constexpr std::size_t kHeaderLineLimit = 16 * 1024;
constexpr int kHeaderCountLimit = 100;
// Blank lines a client may send before a request line (as after a body's stray CR LF).
constexpr int kLeadingBlankLimit = 4;

// Where a head ends in what arrived so far, checked line by line as bytes come in so that an
// overlong line is refused before the rest of it is read.
class HeadScanner final
{
public:
    enum class State
    {
        More,     // no end yet, and nothing over a limit
        Complete, // head() bytes of the buffer are the head, its empty line included
        Refused,  // status() says which
    };

    // data: every byte of the connection's buffer so far, from the request's first byte.
    State scan(std::string_view data);
    std::size_t headSize() const { return m_headEnd; }
    // Leading blank lines, which the head does not include.
    std::size_t skipped() const { return m_skipped; }
    int status() const { return m_status; }

private:
    State refuse(int status)
    {
        m_status = status;
        return State::Refused;
    }

    std::size_t m_scanned = 0;
    std::size_t m_lineStart = 0;
    std::size_t m_skipped = 0;
    std::size_t m_headEnd = 0;
    int m_blanks = 0;
    int m_lines = 0; // the request line counts as one
    int m_status = 0;
};

struct RequestHead
{
    std::string method;
    std::string target;
    bool http10 = false;
    std::vector<std::pair<std::string, std::string>> fields;

    const std::string* field(std::string_view name) const;
    std::string value(std::string_view name) const;
    bool chunked = false;
    std::optional<std::size_t> contentLength;
};

// Reads a whole head strictly (RFC 9112): anything that two readers could frame differently is
// refused. Answers the head, or the HTTP status of the refusal in status.
std::optional<RequestHead> parseHead(std::string_view head, int& status);

bool equalsIgnoringCase(std::string_view a, std::string_view b);
// Whether a comma-separated field value (e.g. Connection) holds the token.
bool hasToken(std::string_view list, std::string_view token);

} // namespace nolt::http
