#include "wire/document.h"

#include "wire/text.h"

namespace nolt {

DocumentWriter::DocumentWriter(std::string_view status)
{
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
    m_text.append(key);
    m_text.push_back('=');
    appendDocumentValue(m_text, text);
    m_text.push_back('\n');
    return *this;
}

DocumentWriter& DocumentWriter::value(std::string_view key, std::int64_t number)
{
    return value(key, std::to_string(number));
}

} // namespace nolt
