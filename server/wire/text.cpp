/*
 * Text checks and conversions shared by the server: strict integer parsing, UTF-8 validation,
 * blank stripping, line-break detection and rewriting to the "~|~" marker, MD5 hex through
 * OpenSSL, and UTC date formatting. DocumentWriter::value and appendDocumentValue call
 * hasLineBreak first, and pay for normaliseLineBreaks only when it finds a break.
 */
#include "wire/text.h"

#include <algorithm>

#include <openssl/evp.h>

#include <stdexcept>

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
    // Anything left after the digits ("12abc") or a value outside the 64-bit range is refused
    // rather than cut short.
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || ptr != last)
        return std::nullopt;
    return value;
}

bool isCleanUtf8(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        unsigned char c = *p;
        if (c == 0)
            return false;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra = 0;
        char32_t code = 0, least = 0;
        // 0xC0 and 0xC1 are left out because they can only begin overlong two-byte forms; leads
        // above 0xF4 would go past U+10FFFF.
        if (c >= 0xc2 && c <= 0xdf) {
            extra = 1, code = c & 0x1f, least = 0x80;
        } else if (c >= 0xe0 && c <= 0xef) {
            extra = 2, code = c & 0x0f, least = 0x800;
        } else if (c >= 0xf0 && c <= 0xf4) {
            extra = 3, code = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // The lead byte needs extra continuation bytes after it: a three-byte lead with only one
        // byte after it leaves end - p equal to 2, so the cut-off sequence is refused.
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (p[i] & 0x3f);
        }
        // E0 80 80 decodes to 0, below 0x800, and is refused as overlong; ED A0 80 decodes to
        // 0xD800, a surrogate, and is refused too.
        if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        p += extra + 1;
    }
    return true;
}

std::string_view stripBlanks(std::string_view text)
{
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    // "  a b" followed by a tab gives "a b"; the result is a view into the caller's text.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool hasLineBreak(std::string_view text)
{
    // Looked at once a byte: find_first_of searches its set of two for every byte of the text, and
    // every value of every answer passes here.
    return std::any_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; });
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (true) {
        // Matches are replaced left to right without overlap, and inserted text is not searched
        // again: replacing "aa" in "aaa" with "b" gives "ba".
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
        // A CR directly followed by LF is one break, not two.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        // A break that directly follows a marker is the same break written twice.
        if (out.size() >= 3 && out.compare(out.size() - 3, 3, "~|~") == 0)
            continue;
        // Breaks in a row therefore collapse as well: a, LF, LF, b becomes a~|~b.
        out.append("~|~");
    }
    return out;
}

void appendDocumentValue(std::string& out, std::string_view text)
{
    if (hasLineBreak(text))
        out.append(normaliseLineBreaks(text));
    else
        out.append(text);
}

bool isMd5Hex(std::string_view text)
{
    // Only exactly 32 lower-case hex digits pass, the form md5Hex produces; upper-case digits are
    // refused.
    if (text.size() != 32)
        return false;
    for (char c : text) {
        bool digit = c >= '0' && c <= '9';
        bool lower = c >= 'a' && c <= 'f';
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
    // gmtime_r gives UTC whatever the server's time zone is.
    std::strftime(buffer, sizeof buffer, format, &parts);
    return buffer;
}

std::string formatDate(std::int64_t unixSeconds)
{
    return formatUtc(unixSeconds, "%m/%d/%y");
}

bool hasExpired(std::int64_t expiration)
{
    // Zero means no expiration; an expiration equal to the current second already counts as
    // expired.
    return expiration != 0 && expiration <= std::int64_t(std::time(nullptr));
}

std::string md5Hex(std::string_view data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // A failed digest is raised as an exception rather than returned as empty text.
    if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 is not available");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(2 * size, '0');
    for (unsigned int i = 0; i < size; ++i) {
        // The high nibble comes first, so a 16-byte digest gives 32 characters.
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
    return out;
}

} // namespace nolt
