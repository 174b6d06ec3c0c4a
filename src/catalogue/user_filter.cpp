/*
 * Keeps the user names and their case-folded copies side by side, index for index, so apply()
 * matches a folded filter against the folded copies and returns the original names.
 */
#include "catalogue/user_filter.h"

#include "common/text.h"

namespace nolt {

void UserFilter::setNames(const QStringList& names)
{
    m_names = names;
    m_folded.clear();
    m_folded.reserve(names.size());
    for (const QString& name : names)
        m_folded.append(foldCase(name));
}

QStringList UserFilter::apply(const QString& filter) const
{
    const QString needle = foldCase(filter.trimmed());
    if (needle.isEmpty())
        return m_names;
    QStringList shown;
    for (qsizetype i = 0; i < m_folded.size(); ++i) {
        if (m_folded.at(i).contains(needle))
            shown.append(m_names.at(i));
    }
    return shown;
}

} // namespace nolt
