#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nolt {

// RFC 4648 Base64, standard alphabet with "=" fill, no line breaks.
std::string base64Encode(std::string_view bytes);
// Decodes as the console does: groups of four, a trailing remainder ignored, the text
// ending at the first zero byte. Used to read our own files back in tests and tools.
std::string base64DecodeLenient(std::string_view text);

// A backup file: each line of a plain document, encoded twice in Base64, one stored
// line per plain line, CR LF after each.
class BackupWriter final
{
public:
    BackupWriter& group(std::string_view name);
    BackupWriter& value(std::string_view key, std::string_view text);
    BackupWriter& value(std::string_view key, std::int64_t number);

    // Room for what is coming: a large backup then grows without copying itself over and over.
    void reserve(std::size_t bytes) { m_text.reserve(bytes); }
    std::string take() { return std::move(m_text); }

private:
    void line(std::string_view plain);

    std::string m_text;
    std::string m_plain;
    std::string m_once;
};

// Plain lines of a backup file, joined with LF: the inverse of BackupWriter.
std::string decodeBackup(std::string_view file);

} // namespace nolt
