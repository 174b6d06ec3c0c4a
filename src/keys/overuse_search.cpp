/*
 * Drives the overuse window, which is built lazily: its buttons are wired in whenBuilt, and
 * window() builds it on first use. Search asks the server for the program's keys with at least the
 * spin box's number of IPs. It lists only those whose user matches the user search text. Select
 * takes the first selected row to the main window, requests its user and selects its key. Results
 * are cleared whenever the user list is replaced.
 */
#include "keys/overuse_search.h"

#include "common/text.h"
#include "keys/key_area.h"
#include "keys/key_rows.h"
#include "keys/overuse_window.h"
#include "keys/reg_keys_tab.h"
#include "service/answers.h"
#include "ui/catalogue_view.h"
#include "ui/console.h"
#include "ui/main_frame.h"
#include "ui/prompts.h"
#include "ui/window_rules.h"

#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>

namespace nolt {

OveruseSearch::OveruseSearch(Console& console, const KeysFrame& frame, KeyArea& keys, QObject* parent)
    : QObject(parent), m_console(console), m_frame(frame), m_keys(keys)
{
    connect(&console, &Console::userListReplaced, this, [this] {
        // ifBuilt does not build the window; a window never built has no results to clear.
        if (OveruseWindow* shown = m_frame.overuse.ifBuilt())
            shown->ui().results->clear();
    });
    frame.overuse.whenBuilt([this](OveruseWindow& built) {
        const OveruseWindow::Controls& o = built.ui();
        connect(o.search, &QPushButton::clicked, this, &OveruseSearch::search);
        // Clear empties the list directly, with no request to the server.
        connect(o.clear, &QPushButton::clicked, o.results, &QTreeWidget::clear);
        connect(o.select, &QPushButton::clicked, this, &OveruseSearch::select);
        connect(o.results, &QTreeWidget::itemDoubleClicked, this, &OveruseSearch::select);
        connect(o.cancel, &QPushButton::clicked, this, [this] { m_frame.rules.hide(window()); });
    });
}

OveruseWindow& OveruseSearch::window() const
{
    return m_frame.overuse.get();
}

void OveruseSearch::open()
{
    m_frame.rules.show(window());
}

void OveruseSearch::search()
{
    QTreeWidget* results = window().ui().results;
    results->clear();
    // cleanText drops the spin box's prefix and suffix; the number is sent to the server as text.
    const qint64 least = leadingInteger(window().ui().minimum->cleanText());
    const Answer answer =
        m_console.service().send(cmd::searchKeyOveruse, {m_keys.programName(), QString::number(least)});
    // The old results are already cleared, so a failed search leaves the list empty.
    if (!answer.arrived()) {
        m_console.prompts().message(QStringLiteral("There was an error while searching."), Icon::Error);
        return;
    }
    // An empty filter keeps every row; otherwise it is a case-folded substring test, so the filter
    // "ab" keeps a user "xAby".
    const QString filter = foldCase(m_console.catalogueView()->userSearchText());
    QList<QTreeWidgetItem*> items;
    for (const OveruseRecord& row : OveruseRecord::read(answer)) {
        if (filter.isEmpty() || foldCase(row.user).contains(filter))
            items.append(new QTreeWidgetItem(QStringList{row.user, row.key, row.count}));
    }
    results->addTopLevelItems(items);
}

void OveruseSearch::select()
{
    const QList<QTreeWidgetItem*> selected = window().ui().results->selectedItems();
    if (selected.isEmpty()) {
        m_console.prompts().message(QStringLiteral("Please select a key."), Icon::Error);
        return;
    }
    // Only the first selected row is used: column 0 is the user's name and column 1 the key.
    const QString name = selected.first()->text(0);
    const QString key = selected.first()->text(1);

    // The tab is shown and the user requested before the key is selected by its text, then the
    // main window is brought to the front.
    m_frame.main.showPanel(m_frame.regKeys);
    emit m_console.showUserRequested(name);
    m_keys.selectKeyByText(key);
    m_frame.main.widget().raise();
    m_frame.main.widget().activateWindow();
}

} // namespace nolt
