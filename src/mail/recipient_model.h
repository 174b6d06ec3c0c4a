#pragma once

#include <QAbstractListModel>
#include <QList>

namespace nolt {

// The composer's recipients as checkable rows of one view: row n stands for the n-th user name. A user
// without an e-mail address is a disabled row that can never be ticked.
class RecipientModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // names and emails run in parallel (a missing e-mail counts as empty). Every row starts unticked.
    void setUsers(const QStringList& names, const QStringList& emails);
    void clear();

    // Ticks or unticks every row that can be ticked.
    void setAllChecked(bool checked);
    void setChecked(int row, bool checked);
    // Unticks every row, then ticks each row whose e-mail equals address exactly (none for an empty one).
    void tickOnly(const QString& address);
    // Unticks every row, then ticks each row of one of these user names that can be ticked.
    void tickNames(const QStringList& names);
    bool isChecked(int row) const;
    bool isEnabled(int row) const;
    QList<int> checkedRows() const;
    QString name(int row) const;
    QString email(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Row
    {
        QString name;
        QString email;
        bool checked = false;
    };
    QList<Row> m_rows;
};

} // namespace nolt
