#include "wire/document.h"

#include "wire/text.h"

#include <charconv>
#include <cstring>

namespace nolt {

DocumentWriter::DocumentWriter(std::string_view status)
{
    // Most answers are a record or two: room for them from the start spares growing step by step.
    m_text.reserve(kFirstRoom);
    if (!status.empty()) {
        m_text.append(status);
        m_text.push_back('\n');
    }
}

DocumentWriter& DocumentWriter::group(std::string_view name)
{
    m_text.push_back('[');
    m_text.append(name);
    m_text.append("]\n");
    return *this;
}

DocumentWriter& DocumentWriter::value(std::string_view key, std::string_view text)
{
    if (hasLineBreak(text)) {
        m_text.append(key);
        m_text.push_back('=');
        m_text.append(normaliseLineBreaks(text));
        m_text.push_back('\n');
        return *this;
    }
    // The line in one step: an answer is dozens of these, and four appends cost more than the bytes.
    const std::size_t at = m_text.size();
    m_text.resize(at + key.size() + text.size() + 2);
    char* out = m_text.data() + at;
    std::memcpy(out, key.data(), key.size());
    out[key.size()] = '=';
    std::memcpy(out + key.size() + 1, text.data(), text.size());
    out[key.size() + 1 + text.size()] = '\n';
    return *this;
}

DocumentWriter& DocumentWriter::value(std::string_view key, std::int64_t number)
{
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    return value(key, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

} // namespace nolt
