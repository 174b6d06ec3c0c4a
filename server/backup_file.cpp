/*
 * Encodes and decodes Base64, and writes backup files in which each plain document line is
 * Base64-encoded twice and ended with CR LF. BackupWriter builds a line in m_plain, encodes it
 * once into m_once, then appends the second encoding to m_text. decodeBackup splits the file at
 * line breaks and decodes each line twice, joining the results with LF.
 */
#include "backup_file.h"

#include "text.h"

#include <array>

namespace nolt {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void appendBase64(std::string& out, std::string_view bytes)
{
    // Written in place: a backup of 100,000 records is some 30 MB of this.
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t start = out.size();
    // Every started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.resize(start + (bytes.size() + 2) / 3 * 4);
    char* dst = out.data() + start;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        *dst++ = kAlphabet[(v >> 18) & 63];
        *dst++ = kAlphabet[(v >> 12) & 63];
        *dst++ = kAlphabet[(v >> 6) & 63];
        *dst++ = kAlphabet[v & 63];
    }
    // At most two bytes are left; one gives two characters and "==", two give three characters and
    // "=".
    std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        unsigned v = data[i] << 16;
        *dst++ = kAlphabet[(v >> 18) & 63];
        *dst++ = kAlphabet[(v >> 12) & 63];
        *dst++ = '=';
        *dst++ = '=';
    } else if (rest == 2) {
        unsigned v = (data[i] << 16) | (data[i + 1] << 8);
        *dst++ = kAlphabet[(v >> 18) & 63];
        *dst++ = kAlphabet[(v >> 12) & 63];
        *dst++ = kAlphabet[(v >> 6) & 63];
        *dst++ = '=';
    }
}

constexpr std::array<int, 256> makeDecodeTable()
{
    std::array<int, 256> table{};
    // Any byte outside the alphabet, '=' included, decodes as 0.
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
    // A final group shorter than four characters is skipped.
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

void BackupWriter::line(std::string_view plain)
{
    // Clearing keeps the buffer's capacity, so each line after the first reuses the same memory
    // for its first encoding.
    m_once.clear();
    appendBase64(m_once, plain);
    appendBase64(m_text, m_once);
    m_text.append("\r\n");
}

BackupWriter& BackupWriter::group(std::string_view name)
{
    m_plain.assign("[");
    m_plain.append(name);
    m_plain.push_back(']');
    line(m_plain);
    return *this;
}

BackupWriter& BackupWriter::value(std::string_view key, std::string_view text)
{
    m_plain.assign(key);
    m_plain.push_back('=');
    appendDocumentValue(m_plain, text);
    line(m_plain);
    return *this;
}

BackupWriter& BackupWriter::value(std::string_view key, std::int64_t number)
{
    return value(key, std::to_string(number));
}

std::string decodeBackup(std::string_view file)
{
    std::string out;
    std::size_t pos = 0;
    while (pos < file.size()) {
        // A line ends at CR or LF; text after the last break still forms a line.
        std::size_t end = file.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = file.size();
        out.append(base64DecodeLenient(base64DecodeLenient(file.substr(pos, end - pos))));
        // Every decoded line gets an LF, the last included, so a non-empty file decodes to text
        // ending in LF.
        out.push_back('\n');
        // A CR followed by LF counts as one break, so CR LF adds no empty line.
        if (end < file.size() && file[end] == '\r' && end + 1 < file.size() && file[end + 1] == '\n')
            ++end;
        pos = end + 1;
    }
    return out;
}

} // namespace nolt
