#include "http/request_head.h"

#include <algorithm>
#include <cctype>

namespace nolt::http {
namespace {

// The method and field names' characters (RFC 9110 token).
bool isTokenChar(unsigned char c)
{
    if (std::isalnum(c))
        return true;
    switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
        return true;
    }
    return false;
}

bool isToken(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char c) { return isTokenChar(static_cast<unsigned char>(c)); });
}

// A field value's bytes: visible characters, blanks and bytes past ASCII; never a control
// character, which some reader along the way might take for the end of the line or the string.
bool isFieldValue(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char ch) {
        auto c = static_cast<unsigned char>(ch);
        return c == '\t' || (c >= 0x20 && c != 0x7f);
    });
}

// A request target holds no blank, control or byte past ASCII: "GET /a b HTTP/1.1" has no one
// reading that every reader agrees on.
bool isTarget(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char ch) {
        auto c = static_cast<unsigned char>(ch);
        return c > 0x20 && c < 0x7f;
    });
}

std::string_view trimmedBlanks(std::string_view text)
{
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // Field names and tokens are ASCII: folded by hand, with no call to the locale per character.
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&fold](char x, char y) { return fold(x) == fold(y); });
}

bool hasToken(std::string_view list, std::string_view token)
{
    while (!list.empty()) {
        std::size_t comma = list.find(',');
        if (equalsIgnoringCase(trimmedBlanks(list.substr(0, comma)), token))
            return true;
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

HeadScanner::State HeadScanner::scan(std::string_view data)
{
    for (;;) {
        std::size_t lf = data.find('\n', std::max(m_scanned, m_lineStart));
        if (lf == std::string_view::npos) {
            m_scanned = data.size();
            std::size_t length = data.size() - m_lineStart;
            if (m_lines == 0 && length > kTargetLimit + 64)
                return refuse(414);
            if (m_lines > 0 && length > kHeaderLineLimit + 1)
                return refuse(431);
            return State::More;
        }
        // Lines end in CR LF; a bare LF is where readers part ways.
        if (lf == m_lineStart || data[lf - 1] != '\r')
            return refuse(400);
        std::size_t length = lf - 1 - m_lineStart;
        if (m_lines == 0) {
            if (length == 0) {
                if (++m_blanks > kLeadingBlankLimit)
                    return refuse(400);
                m_skipped = lf + 1;
            } else if (length > kTargetLimit + 64) {
                return refuse(414);
            } else {
                m_lines = 1;
            }
        } else if (length == 0) {
            m_headEnd = lf + 1;
            return State::Complete;
        } else if (length > kHeaderLineLimit || ++m_lines > kHeaderCountLimit + 1) {
            return refuse(431);
        }
        m_lineStart = lf + 1;
        m_scanned = m_lineStart;
    }
}

const std::string* RequestHead::field(std::string_view name) const
{
    for (const auto& [key, text] : fields)
        if (equalsIgnoringCase(key, name))
            return &text;
    return nullptr;
}

std::string RequestHead::value(std::string_view name) const
{
    const std::string* text = field(name);
    return text ? *text : std::string();
}

std::optional<RequestHead> parseHead(std::string_view head, int& status)
{
    auto refuse = [&status](int code) {
        status = code;
        return std::nullopt;
    };
    RequestHead request;
    std::size_t end = head.find("\r\n");
    if (end == std::string_view::npos)
        return refuse(400);
    std::string_view line = head.substr(0, end);
    head.remove_prefix(end + 2);

    std::size_t sp1 = line.find(' ');
    std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos)
        return refuse(400);
    std::string_view method = line.substr(0, sp1);
    std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string_view version = line.substr(sp2 + 1);
    if (target.size() > kTargetLimit)
        return refuse(414);
    if (!isToken(method) || !isTarget(target))
        return refuse(400);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        bool wellFormed = version.size() == 8 && version.starts_with("HTTP/") && isDigit(version[5]) &&
                          version[6] == '.' && isDigit(version[7]);
        return refuse(wellFormed ? 505 : 400);
    }
    request.method = method;
    request.target = target;
    request.http10 = version == "HTTP/1.0";

    int hosts = 0, lengths = 0, codings = 0;
    while ((end = head.find("\r\n")) != std::string_view::npos && end > 0) {
        line = head.substr(0, end);
        head.remove_prefix(end + 2);
        std::size_t colon = line.find(':');
        // A blank before the colon, or a line folded onto the one before, is read differently
        // by different readers; so is a name with a NUL in it.
        if (colon == std::string_view::npos || !isToken(line.substr(0, colon)))
            return refuse(400);
        std::string_view value = trimmedBlanks(line.substr(colon + 1));
        if (!isFieldValue(value))
            return refuse(400);
        std::string_view name = line.substr(0, colon);
        if (equalsIgnoringCase(name, "Host"))
            ++hosts;
        else if (equalsIgnoringCase(name, "Content-Length"))
            ++lengths;
        else if (equalsIgnoringCase(name, "Transfer-Encoding"))
            ++codings;
        request.fields.emplace_back(name, value);
    }

    // HTTP/1.1 names its host once; two could send the request to two places.
    if (hosts > 1 || (hosts == 0 && !request.http10))
        return refuse(400);
    // Two lengths, or a length beside a coding, could tell a proxy and this server different
    // places where the body ends. Even equal lengths are refused: nothing needs them.
    if (lengths > 1 || (lengths > 0 && codings > 0))
        return refuse(400);
    if (codings > 0) {
        if (request.http10)
            return refuse(400);
        if (codings > 1 || !equalsIgnoringCase(request.value("Transfer-Encoding"), "chunked"))
            return refuse(501);
        request.chunked = true;
    }
    if (lengths == 1) {
        std::string text = request.value("Content-Length");
        if (text.empty() || !std::all_of(text.begin(), text.end(), isDigit))
            return refuse(400);
        // More digits than any length held in memory: too large, whatever it says.
        if (text.size() > 15)
            return refuse(413);
        request.contentLength = std::stoull(text);
    }
    return request;
}

} // namespace nolt::http
