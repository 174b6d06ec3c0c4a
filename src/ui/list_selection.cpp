#include "ui/list_selection.h"

#include "service/transfer_wait.h"

#include <QItemSelectionModel>
#include <QListView>
#include <QMetaObject>
#include <QSignalBlocker>
#include <QTreeWidget>

namespace nolt {

int selectedRow(const QTreeWidget& tree)
{
    const QList<QTreeWidgetItem*> selected = tree.selectedItems();
    return selected.isEmpty() ? -1 : tree.indexOfTopLevelItem(selected.first());
}

void selectRowLater(QTreeWidget& tree, int row)
{
    {
        const QSignalBlocker blockTree(&tree);
        const QSignalBlocker blockModel(tree.selectionModel());
        QTreeWidgetItem* item = row >= 0 ? tree.topLevelItem(row) : nullptr;
        if (item) {
            tree.setCurrentItem(item, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            tree.scrollToItem(item);
        } else {
            tree.clearSelection();
            tree.setCurrentItem(nullptr);
        }
    }
    tree.viewport()->update();
    // The tree is the context: if it is gone by then, nothing runs. Held past any request the current
    // handler still waits for, so it comes after the handler as it always did.
    runAfterRequests(&tree, [t = &tree] { emit t->itemSelectionChanged(); });
}

void selectUserSilently(QListView& list, int row)
{
    QItemSelectionModel* model = list.selectionModel();
    if (!model)
        return;
    {
        const QSignalBlocker block(model);
        const QModelIndex index = row >= 0 && list.model() ? list.model()->index(row, 0) : QModelIndex();
        if (index.isValid()) {
            model->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
            list.scrollTo(index);
        } else {
            model->clearSelection();
            model->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
        }
    }
    list.viewport()->update();
}

} // namespace nolt
