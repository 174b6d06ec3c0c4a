/*
 * Keeps the selected key's IP records in the main window's IP list and in the lazily built ban
 * editor, and sends the editor's add, save and delete requests. KeyArea's keyReady makes load
 * fetch the records from the service, and detailsCleared empties both lists. After a successful
 * change, KeyArea reloads the user and reselects the key, and that selection emits keyReady again.
 * m_ips keeps the last records for an editor built later. m_rememberedRow carries the editor row
 * to reselect across the reload.
 */
#include "keys/ip_records.h"

#include "keys/ban_editor_window.h"
#include "keys/key_area.h"
#include "keys/key_rows.h"
#include "keys/reg_keys_tab.h"
#include "service/document.h"
#include "ui/console.h"
#include "ui/lazy_window.h"
#include "ui/list_selection.h"
#include "ui/prompts.h"
#include "ui/widget_factory.h"
#include "ui/window_rules.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>

namespace nolt {

IpRecords::IpRecords(Console& console, KeyArea& keys, RegKeysTab& tab, LazyWindow<BanEditorWindow>& editor,
                     WindowRules& rules, QObject* parent)
    : QObject(parent), m_console(console), m_keys(keys), m_tab(tab), m_editor(editor), m_rules(rules)
{
    connect(&keys, &KeyArea::detailsCleared, this, &IpRecords::clear);
    connect(&keys, &KeyArea::keyReady, this, &IpRecords::load);
    // The editor may not exist yet; wireEditor gets the window through whenBuilt, so every
    // connection to the editor's controls is made there.
    editor.whenBuilt([this](BanEditorWindow& window) { wireEditor(window); });
    connect(tab.ui().openBanEditor, &QPushButton::clicked, this, &IpRecords::openFromMainList);
    connect(tab.keyMenu().banEditor, &QAction::triggered, this, &IpRecords::openEditor);
    // A double click anywhere in the list counts, also on its empty part while no row is selected.
    tab.ui().ips->viewport()->installEventFilter(this);
    // The main list's right-click shares deleteFrom with the editor's list; deleteFrom picks the
    // menu from which list it is given.
    connect(tab.ui().ips, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { deleteFrom(*m_tab.ui().ips, pos); });
}

void IpRecords::wireEditor(BanEditorWindow& editor)
{
    const BanEditorWindow::Controls& e = editor.ui();
    connect(e.ips, &QTreeWidget::itemSelectionChanged, this, &IpRecords::editorSelectionChanged);
    connect(e.add, &QPushButton::clicked, this, &IpRecords::addBan);
    connect(e.save, &QPushButton::clicked, this, &IpRecords::saveBan);
    connect(e.close, &QPushButton::clicked, this, &IpRecords::closeEditor);
    // Runs after the window rules have hidden the editor.
    connect(&editor, &BanEditorWindow::closeBoxPressed, this, [this] { m_rememberedRow = -1; });
    connect(e.ips, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { deleteFrom(*this->editor().ui().ips, pos); });
    // A newly built editor starts with empty, disabled edit controls. It then gets any records
    // already loaded, in its own list only: the main list is passed as null.
    clearEditFields();
    if (m_ips)
        keyrows::fillIps(nullptr, e.ips, *m_ips);
}

BanEditorWindow& IpRecords::editor() const
{
    return m_editor.get();
}

bool IpRecords::eventFilter(QObject* watched, QEvent* event)
{
    // Only a left-button double click on the main list's viewport opens the editor, and the event
    // is passed on so the list still handles it.
    if (watched == m_tab.ui().ips->viewport() && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        openFromMainList();
    return QObject::eventFilter(watched, event);
}

void IpRecords::clear()
{
    {
        // Signals are blocked while clearing so neither list emits itemSelectionChanged; the
        // editor's would otherwise run editorSelectionChanged here.
        const QSignalBlocker blockMain(m_tab.ui().ips);
        m_tab.ui().ips->clear();
        // ifBuilt is null while the editor was never built, and then only the main list is
        // cleared.
        if (BanEditorWindow* editor = m_editor.ifBuilt()) {
            const QSignalBlocker blockEditor(editor->ui().ips);
            editor->ui().ips->clear();
        }
    }
    m_ips.reset();
    clearEditFields();
}

void IpRecords::clearEditFields()
{
    // Before the editor exists there is nothing to clear; wireEditor calls this once it is built.
    if (!m_editor.ifBuilt())
        return;
    const BanEditorWindow::Controls& e = editor().ui();
    e.editIp->clear();
    e.editWinUser->clear();
    e.addIp->clear();
    e.addWinUser->clear();
    for (QComboBox* box : {e.ipBanned, e.winUserBanned, e.overrideBans}) {
        // Each choice goes back to its first entry and, like Save, stays disabled until an editor
        // row is selected.
        box->setCurrentIndex(0);
        box->setEnabled(false);
    }
    e.save->setEnabled(false);
}

void IpRecords::load()
{
    const Answer answer = m_console.service().send(
        cmd::getIPList, {m_keys.selectedKey(), m_keys.loadedName(), m_keys.programName()});
    if (answer.isNo()) {
        m_console.prompts().message(
            QStringLiteral(
                "An error occured while receiving IPs and Window Usernames that used the selected key."),
            Icon::Error);
        return;
    }
    m_ips = IpRecord::read(answer);
    BanEditorWindow* editor = m_editor.ifBuilt();
    // Both lists are filled from the same records, the editor's only when it exists; on a "no"
    // answer above, m_ips and both lists are left as they were.
    keyrows::fillIps(m_tab.ui().ips, editor ? editor->ui().ips : nullptr, *m_ips);
    // The row remembered by add or save is selected after the current handler returns. It stays
    // remembered until Close, the close box or a delete resets it.
    if (editor && m_rememberedRow >= 0)
        selectRowLater(*editor->ui().ips, m_rememberedRow);
}

void IpRecords::editorSelectionChanged()
{
    // Clearing first means a deselection leaves every edit control empty and disabled.
    clearEditFields();
    const int row = selectedRow(*editor().ui().ips);
    if (row < 0)
        return;
    const BanEditorWindow::Controls& e = editor().ui();
    const QTreeWidgetItem* item = e.ips->topLevelItem(row);
    for (QComboBox* box : {e.ipBanned, e.winUserBanned, e.overrideBans})
        box->setEnabled(true);
    e.save->setEnabled(true);
    // Columns 0 to 4 hold the IP, the Windows user and the three ban states. The choices match
    // their texts ignoring case.
    e.editIp->setText(item->text(0));
    e.editWinUser->setText(item->text(1));
    selectChoice(*e.ipBanned, item->text(2), Qt::MatchFixedString);
    selectChoice(*e.winUserBanned, item->text(3), Qt::MatchFixedString);
    selectChoice(*e.overrideBans, item->text(4), Qt::MatchFixedString);
}

void IpRecords::openEditor()
{
    if (m_keys.selectedKey().isEmpty())
        return;
    m_rules.show(editor());
}

void IpRecords::openFromMainList()
{
    // A row selected in the main list is selected in the editor too, once the editor is shown.
    // With no selection this falls back to openEditor, which needs a selected key.
    const int row = selectedRow(*m_tab.ui().ips);
    if (row < 0) {
        openEditor();
        return;
    }
    m_rules.show(editor());
    selectRowLater(*editor().ui().ips, row);
}

void IpRecords::closeEditor()
{
    m_rememberedRow = -1;
    m_rules.hide(editor());
}

void IpRecords::addBan()
{
    const BanEditorWindow::Controls& e = editor().ui();
    const QString ip = e.addIp->text();
    const QString winUser = e.addWinUser->text();
    // An IP or a Windows user name alone is enough to add a ban.
    if (ip.isEmpty() && winUser.isEmpty())
        return;
    const Answer answer = m_console.service().send(
        cmd::addBan, {m_keys.selectedKey(), ip, winUser, m_keys.clientId(), m_keys.programId()});
    if (acceptAnswer(m_console.prompts(), answer, QStringLiteral("There was an error while adding the ban."),
                     QStringLiteral("Error occured while adding the ban."))) {
        // The new record takes the last position when the server lists it last.
        m_rememberedRow = e.ips->topLevelItemCount();
        m_keys.reloadKeepingKey(m_keys.selectedKey(), m_keys.selectedRow());
    }
}

void IpRecords::saveBan()
{
    const BanEditorWindow::Controls& e = editor().ui();
    const int row = selectedRow(*e.ips);
    if (row < 0)
        return;
    const QString ipBanned = e.ipBanned->currentText();
    const QString winUserBanned = e.winUserBanned->currentText();
    const QString overrideAll = e.overrideBans->currentText();
    // The blank choice gives empty text, so each of the three boxes needs Yes or No picked.
    if (ipBanned.isEmpty() || winUserBanned.isEmpty() || overrideAll.isEmpty()) {
        m_console.prompts().message(
            QStringLiteral("Please select a ban state for the IP, Windows Username, and "
                           "whether to override all ban states."),
            Icon::Error);
        return;
    }
    // The record's id is read from the UserRole data on column 0 of the selected row.
    const Answer answer = m_console.service().send(
        cmd::saveBan, {ipBanned, winUserBanned, overrideAll,
                       QString::number(e.ips->topLevelItem(row)->data(0, Qt::UserRole).toLongLong()),
                       m_keys.clientId(), m_keys.programId()});
    if (acceptAnswer(m_console.prompts(), answer,
                     QStringLiteral("There was an error while saving ban information."),
                     QStringLiteral("An error occured while saving ban information."))) {
        // A save does not change the row count, so the same row is selected again after the
        // reload.
        m_rememberedRow = row;
        m_keys.reloadKeepingKey(m_keys.selectedKey(), m_keys.selectedRow());
    }
}

void IpRecords::deleteFrom(QTreeWidget& list, const QPoint& pos)
{
    const int row = selectedRow(list);
    if (row < 0)
        return;
    // The main tab's menu is used when the request came from the main list, and the editor's menu
    // otherwise.
    QMenu& menu = &list == m_tab.ui().ips ? *m_tab.ipMenu() : *editor().ipMenu();
    QAction* chosen = m_console.prompts().popup(menu, list.viewport()->mapToGlobal(pos));
    // A dismissed popup returns no action, and an action not in this menu is ignored too.
    if (!chosen || !menu.actions().contains(chosen))
        return;
    if (!m_console.prompts().ask(QStringLiteral("Delete the selected IP?"), Icon::Question, false))
        return;
    const qint64 id = list.topLevelItem(row)->data(0, Qt::UserRole).toLongLong();
    const Answer answer = m_console.service().send(
        cmd::deleteBan, {m_keys.selectedKey(), QString::number(id), m_keys.clientId(), m_keys.programId()});
    if (acceptAnswer(m_console.prompts(), answer, QStringLiteral("There was an error while deleting the IP."),
                     QStringLiteral("An error occured while deleting the IP."))) {
        // Nothing is remembered, since the deleted record's row is gone.
        m_rememberedRow = -1;
        m_keys.reloadKeepingKey(m_keys.selectedKey(), m_keys.selectedRow());
    }
}

} // namespace nolt
