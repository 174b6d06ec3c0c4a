#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nolt {

// Builds an answer in the console's document syntax: an optional status line, then
// "[GROUP]" lines and "name=value" lines. Values are written so that they stay on their
// line: raw line breaks become "~|~"; everything else is kept byte for byte.
class DocumentWriter final
{
public:
    explicit DocumentWriter(std::string_view status = {});

    DocumentWriter& group(std::string_view name);
    DocumentWriter& value(std::string_view key, std::string_view text);
    DocumentWriter& value(std::string_view key, std::int64_t number);

    std::string take() { return std::move(m_text); }

private:
    static constexpr std::size_t kFirstRoom = 512;
    std::string m_text;
};

} // namespace nolt
