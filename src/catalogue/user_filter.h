#pragma once

#include <QStringList>

namespace nolt {

// The user search: names are folded once when a program loads, so each keystroke only scans the folded
// copies. Matching is case-insensitive and Unicode-aware (full case folding, so "Æ" matches "æ").
class UserFilter final
{
public:
    void setNames(const QStringList& names);

    // Names that contain the filter (blanks at its ends removed), in list order; an empty filter keeps all.
    QStringList apply(const QString& filter) const;

private:
    QStringList m_names;
    QStringList m_folded;
};

} // namespace nolt
