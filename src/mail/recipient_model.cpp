/*
 * Holds one row per user, each with a name, an e-mail and a tick, and serves the rows to a list
 * view as checkable items. setUsers and clear reset the whole model. The tick methods change only
 * the check state and report it through dataChanged for the rows they touch. Rows with an empty
 * e-mail stay unticked: every path that sets a tick tests the e-mail first, and flags makes such
 * rows neither enabled nor checkable.
 */
#include "mail/recipient_model.h"

#include <QSet>

namespace nolt {

void RecipientModel::setUsers(const QStringList& names, const QStringList& emails)
{
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(names.size());
    for (qsizetype i = 0; i < names.size(); ++i)
        m_rows.append(Row{names.at(i), i < emails.size() ? emails.at(i) : QString(), false});
    endResetModel();
}

void RecipientModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void RecipientModel::setAllChecked(bool checked)
{
    for (Row& r : m_rows) {
        // Rows without an e-mail keep their tick, which is always false because no path ever sets
        // it.
        if (!r.email.isEmpty())
            r.checked = checked;
    }
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(static_cast<int>(m_rows.size()) - 1), {Qt::CheckStateRole});
}

void RecipientModel::setChecked(int row, bool checked)
{
    // An unchanged tick sends no signal.
    if (!isEnabled(row) || m_rows.at(row).checked == checked)
        return;
    m_rows[row].checked = checked;
    emit dataChanged(index(row), index(row), {Qt::CheckStateRole});
}

void RecipientModel::tickOnly(const QString& address)
{
    for (Row& r : m_rows)
        r.checked = !address.isEmpty() && !r.email.isEmpty() && r.email == address;
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(static_cast<int>(m_rows.size()) - 1), {Qt::CheckStateRole});
}

void RecipientModel::tickNames(const QStringList& names)
{
    // Duplicate names in the list change nothing; every row with a wanted name and an e-mail is
    // ticked.
    const QSet<QString> wanted(names.begin(), names.end());
    for (Row& r : m_rows)
        r.checked = !r.email.isEmpty() && wanted.contains(r.name);
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(static_cast<int>(m_rows.size()) - 1), {Qt::CheckStateRole});
}

bool RecipientModel::isChecked(int row) const
{
    return row >= 0 && row < m_rows.size() && m_rows.at(row).checked;
}

bool RecipientModel::isEnabled(int row) const
{
    return row >= 0 && row < m_rows.size() && !m_rows.at(row).email.isEmpty();
}

QList<int> RecipientModel::checkedRows() const
{
    QList<int> rows;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).checked)
            rows.append(i);
    }
    return rows;
}

QString RecipientModel::name(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).name : QString();
}

QString RecipientModel::email(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).email : QString();
}

int RecipientModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant RecipientModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& r = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // A row without an e-mail shows its name followed by " (No email)". Otherwise only the
        // address is shown, and the name appears in the tooltip.
        return r.email.isEmpty() ? r.name + QStringLiteral(" (No email)") : r.email;
    case Qt::ToolTipRole:
        return r.name + QStringLiteral(" (") + r.email + QLatin1Char(')');
    case Qt::CheckStateRole:
        return r.checked ? Qt::Checked : Qt::Unchecked;
    default:
        return {};
    }
}

bool RecipientModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || !isEnabled(index.row()))
        return false;
    // Any value other than Qt::Checked, including Qt::PartiallyChecked, unticks the row.
    m_rows[index.row()].checked = value.toInt() == Qt::Checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags RecipientModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (!isEnabled(index.row()))
        return Qt::ItemNeverHasChildren;
    return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
}

} // namespace nolt
