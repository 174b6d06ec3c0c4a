/*
 * Small text helpers for the server: strict integer parsing, substring replacement, turning line
 * breaks into the "~|~" marker form that document values use, a check for 32 lowercase hex digits,
 * and UTC formatting and expiry tests. appendDocumentValue builds on hasLineBreak and
 * normaliseLineBreaks, copying text unchanged when it holds no break.
 */
#include "text.h"

#include <charconv>
#include <ctime>

namespace nolt {

std::optional<std::int64_t> parseInteger(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    std::size_t start = 0;
    if (text[0] == '+') // from_chars accepts "-" but not "+"
        start = 1;
    if (start == text.size())
        return std::nullopt;
    std::int64_t value = 0;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(first, last, value);
    // The whole rest must be digits that fit in 64 bits: "12x", " 12" and "99999999999999999999"
    // all give nullopt.
    if (ec != std::errc() || ptr != last)
        return std::nullopt;
    return value;
}

bool hasLineBreak(std::string_view text)
{
    return text.find_first_of("\r\n") != std::string_view::npos;
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (true) {
        std::size_t hit = text.find(from, pos);
        if (hit == std::string_view::npos) {
            out.append(text.substr(pos));
            return out;
        }
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        pos = hit + from.size();
    }
}

std::string normaliseLineBreaks(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\r' && c != '\n') {
            out.push_back(c);
            continue;
        }
        // CR LF counts as one break, so "a\r\nb" becomes "a~|~b" rather than "a~|~~|~b".
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        // A break that directly follows a marker is the same break written twice.
        if (out.size() >= 3 && out.compare(out.size() - 3, 3, "~|~") == 0)
            continue;
        out.append("~|~");
    }
    return out;
}

void appendDocumentValue(std::string& out, std::string_view text)
{
    // Normalising only when a break exists skips building a second string for the common
    // single-line value.
    if (hasLineBreak(text))
        out.append(normaliseLineBreaks(text));
    else
        out.append(text);
}

bool isMd5Hex(std::string_view text)
{
    if (text.size() != 32)
        return false;
    for (char c : text) {
        bool digit = c >= '0' && c <= '9';
        bool lower = c >= 'a' && c <= 'f';
        // Only lowercase hex is accepted: a digest written with "A"–"F" is rejected.
        if (!digit && !lower)
            return false;
    }
    return true;
}

std::string formatUtc(std::int64_t unixSeconds, const char* format)
{
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm parts{};
    gmtime_r(&t, &parts);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, format, &parts);
    return buffer;
}

std::string formatDate(std::int64_t unixSeconds)
{
    return formatUtc(unixSeconds, "%m/%d/%y");
}

bool hasExpired(std::int64_t expiration)
{
    // Zero means no expiry; an expiration equal to the current second already counts as expired.
    return expiration != 0 && expiration <= std::int64_t(std::time(nullptr));
}

} // namespace nolt
