#include "wire/backup_file.h"

#include "wire/text.h"

#include <openssl/evp.h>

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace nolt {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// libcrypto's encoder, measured a little faster than the one this file had (20 ms against 22 ms
// for the two encodings of a 100,000-record backup); a backup of that size is some 30 MB of this.
void appendBase64(std::string& out, std::string_view bytes)
{
    const std::size_t start = out.size();
    // The encoder ends what it writes with a NUL.
    out.resize(start + (bytes.size() + 2) / 3 * 4 + 1);
    int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + start),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(start + static_cast<std::size_t>(written));
}

constexpr std::array<int, 256> makeDecodeTable()
{
    std::array<int, 256> table{};
    for (int& v : table)
        v = 0;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}

constexpr auto kDecode = makeDecodeTable();

} // namespace

std::string base64Encode(std::string_view bytes)
{
    std::string out;
    appendBase64(out, bytes);
    return out;
}

std::string base64DecodeLenient(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i + 4 <= text.size(); i += 4) {
        auto v = [&](std::size_t k) { return kDecode[static_cast<unsigned char>(text[i + k])]; };
        out.push_back(static_cast<char>((v(0) << 2) | (v(1) >> 4)));
        if (text[i + 2] == '=')
            break;
        out.push_back(static_cast<char>(((v(1) & 15) << 4) | (v(2) >> 2)));
        if (text[i + 3] == '=')
            break;
        out.push_back(static_cast<char>(((v(2) & 3) << 6) | v(3)));
    }
    std::size_t zero = out.find('\0');
    if (zero != std::string::npos)
        out.resize(zero);
    return out;
}

namespace {

std::size_t encodedSize(std::size_t plain)
{
    return (plain + 2) / 3 * 4;
}

// A file line: the plain line encoded twice, then CR LF.
std::size_t fileLineSize(std::size_t plain)
{
    return encodedSize(encodedSize(plain)) + 2;
}

// Large enough that sending costs few calls, small enough to stay in the processor's cache.
constexpr std::size_t kPiece = 256 * 1024;

// Takes the plain lines as they are asked for, a piece of the file at a time.
class EncodedBackup final : public BodySource
{
public:
    EncodedBackup(std::string head, std::string plain, std::size_t size, BackupWriter::Keep keep)
        : m_head(std::move(head)), m_plain(std::move(plain)), m_size(m_head.size() + size),
          m_keep(std::move(keep))
    {
        if (m_keep) {
            m_whole = std::make_shared<std::string>();
            m_whole->reserve(size);
        }
    }

    std::size_t size() const override { return m_size; }

    bool next(std::string& chunk) override
    {
        chunk.clear();
        if (!m_head.empty()) {
            chunk.swap(m_head);
            return true;
        }
        std::string_view rest = std::string_view(m_plain).substr(m_at);
        while (!rest.empty() && chunk.size() < kPiece) {
            std::size_t end = rest.find('\n');
            std::string_view plain = rest.substr(0, end);
            m_once.clear();
            appendBase64(m_once, plain);
            appendBase64(chunk, m_once);
            chunk.append("\r\n");
            rest.remove_prefix(end + 1);
            m_at += end + 1;
        }
        if (m_whole) {
            m_whole->append(chunk);
            if (chunk.empty()) {
                m_keep(std::move(m_whole));
                m_whole.reset();
            }
        }
        return !chunk.empty();
    }

private:
    std::string m_head;
    const std::string m_plain;
    const std::size_t m_size;
    std::size_t m_at = 0;
    std::string m_once;
    BackupWriter::Keep m_keep;
    std::shared_ptr<std::string> m_whole;
};

class EncodedLines final : public BodySource
{
public:
    EncodedLines(std::string head, std::shared_ptr<const std::string> rest)
        : m_head(std::move(head)), m_rest(std::move(rest)), m_size(m_head.size() + m_rest->size())
    {
    }
    std::size_t size() const override { return m_size; }
    std::vector<std::string_view> parts() const override { return {m_head, *m_rest}; }
    bool next(std::string& chunk) override
    {
        chunk.clear();
        if (!m_head.empty()) {
            chunk.swap(m_head);
            return true;
        }
        // Pieces larger than a built file's: copying is all there is to do.
        const std::size_t piece = std::min(4 * kPiece, m_rest->size() - m_at);
        chunk.assign(*m_rest, m_at, piece);
        m_at += piece;
        return piece > 0;
    }

private:
    std::string m_head;
    std::shared_ptr<const std::string> m_rest;
    const std::size_t m_size;
    std::size_t m_at = 0;
};

} // namespace

void BackupWriter::reserve(std::size_t plainBytes)
{
    m_plain.reserve(plainBytes);
    // A backup of 100,000 records keeps some 18 MB of plain lines, written once: taking that
    // memory 2 MB at a time instead of 4 KB at a time spares thousands of page faults. Only a
    // hint: where large pages are not to be had, nothing changes.
    constexpr std::uintptr_t kLarge = 2 * 1024 * 1024;
    const auto start = reinterpret_cast<std::uintptr_t>(m_plain.data());
    const std::uintptr_t begin = (start + kLarge - 1) & ~(kLarge - 1);
    const std::uintptr_t end = (start + m_plain.capacity()) & ~(kLarge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void BackupWriter::line(std::size_t start)
{
    m_size += fileLineSize(m_plain.size() - start);
    m_plain.push_back('\n');
}

BackupWriter& BackupWriter::group(std::string_view name)
{
    const std::size_t start = m_plain.size();
    m_plain.push_back('[');
    m_plain.append(name);
    m_plain.push_back(']');
    line(start);
    return *this;
}

BackupWriter& BackupWriter::value(std::string_view key, std::string_view text)
{
    const std::size_t start = m_plain.size();
    m_plain.append(key);
    m_plain.push_back('=');
    appendDocumentValue(m_plain, text);
    line(start);
    return *this;
}

BackupWriter& BackupWriter::value(std::string_view key, std::int64_t number)
{
    return value(key, std::to_string(number));
}

std::shared_ptr<BodySource> BackupWriter::source(std::string head, Keep keep)
{
    auto body = std::make_shared<EncodedBackup>(std::move(head), std::move(m_plain), m_size, std::move(keep));
    m_plain.clear();
    m_size = 0;
    return body;
}

std::string BackupWriter::take()
{
    auto body = source();
    std::string file;
    file.reserve(body->size());
    std::string piece;
    while (body->next(piece))
        file += piece;
    return file;
}

std::shared_ptr<BodySource> encodedSource(std::string head, std::shared_ptr<const std::string> rest)
{
    return std::make_shared<EncodedLines>(std::move(head), std::move(rest));
}

void BackupCache::moveTo(std::string_view state)
{
    if (state == m_state)
        return;
    m_state = state;
    m_kept.clear();
    m_held = 0;
}

std::shared_ptr<const std::string> BackupCache::find(std::int64_t account, std::string_view state)
{
    std::lock_guard lock(m_mutex);
    moveTo(state);
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it)
        if (it->account == account) {
            m_kept.splice(m_kept.begin(), m_kept, it);
            return it->records;
        }
    return nullptr;
}

void BackupCache::keep(std::int64_t account, std::string_view state,
                       std::shared_ptr<const std::string> records)
{
    std::lock_guard lock(m_mutex);
    // A file built from an older state than the one kept now was stale before it was done.
    if (state != m_state || records->size() > m_limit)
        return;
    std::erase_if(m_kept, [&](const Kept& kept) {
        if (kept.account != account)
            return false;
        m_held -= kept.records->size();
        return true;
    });
    while (!m_kept.empty() && m_held + records->size() > m_limit) {
        m_held -= m_kept.back().records->size();
        m_kept.pop_back();
    }
    m_held += records->size();
    m_kept.push_front({account, std::move(records)});
}

std::string decodeBackup(std::string_view file)
{
    std::string out;
    std::size_t pos = 0;
    while (pos < file.size()) {
        std::size_t end = file.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = file.size();
        out.append(base64DecodeLenient(base64DecodeLenient(file.substr(pos, end - pos))));
        out.push_back('\n');
        if (end < file.size() && file[end] == '\r' && end + 1 < file.size() && file[end + 1] == '\n')
            ++end;
        pos = end + 1;
    }
    return out;
}

} // namespace nolt
