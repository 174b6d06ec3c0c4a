#pragma once

#include "wire/reply.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace nolt {

// RFC 4648 Base64, standard alphabet with "=" fill, no line breaks.
std::string base64Encode(std::string_view bytes);
// Decodes as the console does: groups of four, a trailing remainder ignored, the text
// ending at the first zero byte. Used to read our own files back in tests and tools.
std::string base64DecodeLenient(std::string_view text);

// A backup file: each line of a plain document, encoded twice in Base64, one stored
// line per plain line, CR LF after each. The plain lines are kept (a little over half the size of
// the file) and encoded when the file is taken, whole or piece by piece.
class BackupWriter final
{
public:
    BackupWriter& group(std::string_view name);
    BackupWriter& value(std::string_view key, std::string_view text);
    BackupWriter& value(std::string_view key, std::int64_t number);

    // Room for the plain lines to come: a large backup then grows without copying itself over and over.
    void reserve(std::size_t plainBytes);
    // The whole file.
    std::string take();
    // The file as a body encoded piece by piece as it is sent; the writer is left empty.
    std::shared_ptr<BodySource> source();

private:
    void line(std::size_t start);

    // Plain lines, each ended by LF (values never hold a line break: the document form escapes them).
    std::string m_plain;
    std::size_t m_size = 0; // of the file
};

// Plain lines of a backup file, joined with LF: the inverse of BackupWriter.
std::string decodeBackup(std::string_view file);

} // namespace nolt
