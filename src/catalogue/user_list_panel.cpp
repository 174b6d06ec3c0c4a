/*
 * Builds the "Users" frame: a list view over a string model holding the shown names, a search
 * field, a loaded-user line and four buttons, laid out in one framed column. The model is the only
 * store of names; setNames() and names() pass straight through to it, and selectedRow() and
 * selectedName() read the view's selection model, so callers never touch the view's rows directly.
 */
#include "catalogue/user_list_panel.h"

#include "ui/placeholder_field.h"
#include "ui/widget_factory.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStringListModel>
#include <QVBoxLayout>

namespace nolt {

UserListPanel::UserListPanel(QWidget* parent) : QWidget(parent)
{
    // Parented to the panel, so the model lives as long as the panel; the view only borrows it.
    m_ui.model = new QStringListModel(this);
    m_ui.users = new QListView;
    m_ui.users->setObjectName(QStringLiteral("userList"));
    m_ui.users->setModel(m_ui.model);
    // Names are shown, never edited in place: the model's strings are what the other calls read
    // back.
    m_ui.users->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With at most one row selected, selectedRow() can take the first selected index as the only
    // one.
    m_ui.users->setSelectionMode(QAbstractItemView::SingleSelection);
    // Lets the view skip measuring every row: large programs stay fluid.
    m_ui.users->setUniformItemSizes(true);
    // Batched layout lays rows out in steps, so a long list appears without one pass over every
    // row.
    m_ui.users->setLayoutMode(QListView::Batched);
    m_ui.search = new PlaceholderField(QStringLiteral("Search Users"));
    m_ui.search->setObjectName(QStringLiteral("userSearchField"));
    m_ui.loadedUser = new QLabel;
    m_ui.loadedUser->setObjectName(QStringLiteral("loadedUserText"));
    // Room for a full name and its key count; a longer name is cut rather than widening the column.
    keepRoomFor(*m_ui.loadedUser, QStringLiteral("Alexandra Richardson (12 keys)"));
    m_ui.add = button(QStringLiteral("Add"), QStringLiteral("userAdd"), QStringLiteral("Add a user"));
    m_ui.remove = button(QStringLiteral("D&elete"), QStringLiteral("userDelete"),
                         QStringLiteral("Delete the selected user"));
    m_ui.email = button(QStringLiteral("E&mail"), QStringLiteral("programEmail"),
                        QStringLiteral("Email multiple users"));
    m_ui.keyOveruse = button(QStringLiteral("Key &Overuse"), QStringLiteral("keyOveruse"),
                             QStringLiteral("Find keys that have multiple IPs using them"));
    deleteKeyPresses(*m_ui.users, *m_ui.remove);

    auto* users = new QVBoxLayout;
    users->addWidget(m_ui.users, 1);
    auto* search = new QHBoxLayout;
    search->addWidget(new QLabel(QStringLiteral("Search:")));
    search->addWidget(m_ui.search, 1);
    users->addLayout(search);
    users->addWidget(m_ui.loadedUser);
    users->addLayout(row({m_ui.add, m_ui.remove}));
    users->addLayout(row({m_ui.email, m_ui.keyOveruse}));

    auto* layout = new QVBoxLayout(this);
    compact(*layout, 0, 0);
    layout->addWidget(framed(QStringLiteral("Users"), users));
}

void UserListPanel::setNames(const QStringList& names)
{
    // setStringList() resets the model, which drops the view's selection: after a call
    // selectedRow() is -1.
    m_ui.model->setStringList(names);
}

QStringList UserListPanel::names() const
{
    return m_ui.model->stringList();
}

int UserListPanel::selectedRow() const
{
    const QModelIndexList rows = m_ui.users->selectionModel()->selectedIndexes();
    // Empty selection gives -1, which selectedName() turns into an empty string.
    return rows.isEmpty() ? -1 : rows.first().row();
}

QString UserListPanel::selectedName() const
{
    const int r = selectedRow();
    // The name is read from the model at the selected row's first column, e.g. row 2 of {"Ann",
    // "Bob", "Cy"} gives "Cy".
    return r < 0 ? QString() : m_ui.model->index(r, 0).data().toString();
}

} // namespace nolt
