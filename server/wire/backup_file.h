#pragma once

#include "wire/reply.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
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
    // The file as a body encoded piece by piece as it is sent, after head; the writer is left empty.
    // Once every piece was taken, keep (where given) receives the encoded file without its head.
    using Keep = std::function<void(std::shared_ptr<const std::string>)>;
    std::shared_ptr<BodySource> source(std::string head = {}, Keep keep = {});

private:
    void line(std::size_t start);

    // Plain lines, each ended by LF (values never hold a line break: the document form escapes them).
    std::string m_plain;
    std::size_t m_size = 0; // of the file
};

// A body of lines already encoded: head, then the kept rest.
std::shared_ptr<BodySource> encodedSource(std::string head, std::shared_ptr<const std::string> rest);

// The record lines of backup files built lately, each kept for its account until the database
// changes. Whether it changed is for the database to say (a text naming its state, which any
// commit by anyone changes), so that several servers on one database never serve a file another
// has made stale. Files of another state go at once; the files kept together hold at most limit
// bytes, the oldest going first.
class BackupCache final
{
public:
    explicit BackupCache(std::size_t limit) : m_limit(limit) {}
    std::shared_ptr<const std::string> find(std::int64_t account, std::string_view state);
    void keep(std::int64_t account, std::string_view state, std::shared_ptr<const std::string> records);

private:
    struct Kept
    {
        std::int64_t account;
        std::shared_ptr<const std::string> records;
    };
    void moveTo(std::string_view state);

    std::mutex m_mutex;
    const std::size_t m_limit;
    std::string m_state;
    std::list<Kept> m_kept; // the most recently used first
    std::size_t m_held = 0;
};

// Plain lines of a backup file, joined with LF: the inverse of BackupWriter.
std::string decodeBackup(std::string_view file);

} // namespace nolt
