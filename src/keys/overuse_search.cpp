#include "keys/overuse_search.h"

#include "catalogue/user_list_panel.h"
#include "common/text.h"
#include "keys/key_area.h"
#include "keys/key_rows.h"
#include "keys/overuse_window.h"
#include "keys/reg_keys_tab.h"
#include "service/document.h"
#include "shell/console.h"
#include "shell/list_selection.h"
#include "shell/main_window.h"
#include "shell/placeholder_field.h"
#include "shell/prompts.h"
#include "shell/window_rules.h"

#include <QListView>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>

namespace nolt {

OveruseSearch::OveruseSearch(Console& console, MainWindow& main, OveruseWindow& window, WindowRules& rules,
                             KeyArea& keys, QObject* parent)
    : QObject(parent), m_console(console), m_main(main), m_window(window), m_rules(rules), m_keys(keys)
{
    const OveruseWindow::Controls& o = window.ui();
    connect(main.userList().ui().keyOveruse, &QPushButton::clicked, this, [this] { m_rules.show(m_window); });
    connect(o.search, &QPushButton::clicked, this, &OveruseSearch::search);
    connect(o.clear, &QPushButton::clicked, o.results, &QTreeWidget::clear);
    connect(o.select, &QPushButton::clicked, this, &OveruseSearch::select);
    connect(o.results, &QTreeWidget::itemDoubleClicked, this, &OveruseSearch::select);
    connect(o.cancel, &QPushButton::clicked, this, [this] { m_rules.hide(m_window); });
}

void OveruseSearch::search()
{
    QTreeWidget* results = m_window.ui().results;
    results->clear();
    const qint64 least = leadingInteger(m_window.ui().minimum->cleanText());
    const Answer answer =
        m_console.service().send(cmd::searchKeyOveruse, {m_keys.programName(), QString::number(least)});
    if (!answer.arrived()) {
        m_console.prompts().message(QStringLiteral("There was an error while searching."), Icon::Error);
        return;
    }
    Document doc = answer.document();
    if (!doc.selectGroup(QStringLiteral("OVERUSE")) || !doc.startEnumeration())
        return;
    const QString filter = foldCase(m_main.userList().ui().search->textOrEmpty());
    QList<QTreeWidgetItem*> items;
    std::array<QString, 3> row;
    while (keyrows::nextRecord(doc, row)) {
        if (filter.isEmpty() || foldCase(row[0]).contains(filter))
            items.append(new QTreeWidgetItem(QStringList{row[0], row[1], row[2]}));
    }
    results->addTopLevelItems(items);
}

void OveruseSearch::select()
{
    const QList<QTreeWidgetItem*> selected = m_window.ui().results->selectedItems();
    if (selected.isEmpty()) {
        m_console.prompts().message(QStringLiteral("Please select a key."), Icon::Error);
        return;
    }
    const QString name = selected.first()->text(0);
    const QString key = selected.first()->text(1);

    m_main.userTabs().setCurrentWidget(&m_main.regKeys());
    const QStringList names = m_main.userList().names();
    int row = -1;
    const QString folded = foldCase(name);
    for (int i = 0; i < names.size() && row < 0; ++i) {
        if (foldCase(names.at(i)) == folded)
            row = i;
    }
    selectUserSilently(*m_main.userList().ui().users, row);
    emit m_console.loadUserRecordRequested(name);
    m_keys.selectKeyByText(key);
    m_main.raise();
    m_main.activateWindow();
}

} // namespace nolt
