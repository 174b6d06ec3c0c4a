#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nolt {

// A whole decimal number with an optional sign and nothing else; identifiers and
// dates are refused rather than half-read so that "12abc" cannot address record 12.
std::optional<std::int64_t> parseInteger(std::string_view text);

// Well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF) and no NUL:
// answers are declared UTF-8, and a NUL would cut a value short in C-string consumers.
bool isCleanUtf8(std::string_view text);

// Without leading and trailing blanks (spaces and tabs).
std::string_view stripBlanks(std::string_view text);

// Texts that end up in a mail header or a one-line field must not smuggle line breaks.
bool hasLineBreak(std::string_view text);

// Multi-line texts (notes, templates) travel with "~|~" for each line break. A console
// may send a real break after the marker too; both forms are stored as the marker alone
// so that the answer never holds a raw line break.
std::string normaliseLineBreaks(std::string_view text);

// A value written into an answer or a backup line: any raw CR or LF left in it would end
// the line early, so each break becomes the marker that the console turns back.
void appendDocumentValue(std::string& out, std::string_view text);

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

bool isMd5Hex(std::string_view text);

std::string formatUtc(std::int64_t unixSeconds, const char* format); // strftime, UTC
std::string formatDate(std::int64_t unixSeconds);                    // "%m/%d/%y", UTC
// A key's expiration date is set (not 0) and has come.
bool hasExpired(std::int64_t expiration);

} // namespace nolt
