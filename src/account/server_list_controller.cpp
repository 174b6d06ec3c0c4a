/*
 * Drives the Change Server window from a list of name and URL entries kept in serverlist.txt in
 * the console's config directory. The list widget always shows the default row at row 0, then each
 * entry's name in order, so any row above 0 names an entry, found again by its text. Add, Remove
 * and Edit change the entries and save the file at once. Select checks the chosen URL through the
 * account controller and makes it the session's server. Unless that URL is the default, it is also
 * recorded as the remembered choice.
 */
#include "account/server_list_controller.h"

#include "account/account_controller.h"
#include "account/change_server_window.h"
#include "account/login_window.h"
#include "common/text.h"
#include "ui/console.h"
#include "ui/prompts.h"
#include "ui/window_rules.h"

#include <QDir>
#include <QListWidget>
#include <QPushButton>

namespace nolt {

ServerListController::ServerListController(Console& console, const AccountFrame& frame,
                                           AccountController& account, QObject* parent)
    : QObject(parent), m_console(console), m_frame(frame), m_account(account),
      m_file(QDir(console.configDir()).filePath(QStringLiteral("serverlist.txt")))
{
    // Only the Change button connection is made here; the window's own signals and the first fill
    // wait for whenBuilt, since the window is built on first use.
    connect(m_frame.login.ui().change, &QPushButton::clicked, this,
            [this] { m_frame.rules.show(m_frame.changeServer.get()); });
    m_frame.changeServer.whenBuilt([this](ChangeServerWindow& window) {
        const ChangeServerWindow::Controls& ui = window.ui();
        connect(ui.servers, &QListWidget::itemSelectionChanged, this, &ServerListController::updateButtons);
        connect(ui.add, &QPushButton::clicked, this, &ServerListController::onAdd);
        connect(ui.remove, &QPushButton::clicked, this, &ServerListController::onRemove);
        connect(ui.edit, &QPushButton::clicked, this, &ServerListController::onEdit);
        connect(ui.view, &QPushButton::clicked, this, &ServerListController::onView);
        connect(ui.select, &QPushButton::clicked, this, &ServerListController::onSelect);
        connect(ui.cancel, &QPushButton::clicked, this, &ServerListController::close);
        fillList();
    });
}

void ServerListController::load()
{
    m_entries = m_file.load();
    // The list is filled from the entries when the window is built.
    if (m_frame.changeServer.ifBuilt())
        fillList();
}

void ServerListController::fillList()
{
    QListWidget& list = *m_frame.changeServer.get().ui().servers;
    list.clear();
    list.addItem(QString::fromLatin1(kDefaultRow));
    for (const ServerListFile::Entry& entry : std::as_const(m_entries))
        list.addItem(entry.name);
    // No current row and no selection, so updateButtons disables Select, Remove, Edit and View
    // alike.
    list.setCurrentRow(-1);
    list.clearSelection();
    updateButtons();
}

void ServerListController::updateButtons()
{
    if (!m_frame.changeServer.ifBuilt())
        return;
    const ChangeServerWindow::Controls& ui = m_frame.changeServer.get().ui();
    const QList<QListWidgetItem*> selected = ui.servers->selectedItems();
    const bool any = !selected.isEmpty();
    // True only past row 0: with the default row selected only Select is enabled, as that row has
    // no entry to remove, edit or view.
    const bool entry = any && ui.servers->row(selected.first()) > 0;
    ui.select->setEnabled(any);
    ui.remove->setEnabled(entry);
    ui.edit->setEnabled(entry);
    ui.view->setEnabled(entry);
}

void ServerListController::save()
{
    if (!m_file.save(m_entries))
        m_console.prompts().message(QStringLiteral("The server list could not be saved."), Icon::Error);
}

ServerListFile::Entry* ServerListController::selectedEntry()
{
    const QListWidget& list = *m_frame.changeServer.get().ui().servers;
    const QList<QListWidgetItem*> selected = list.selectedItems();
    // Row 0 is the default server, which has no entry.
    if (selected.isEmpty() || list.row(selected.first()) == 0)
        return nullptr;
    const QString name = selected.first()->text();
    // The first entry whose name equals the row's text is taken; onAdd refuses a name already
    // listed.
    for (ServerListFile::Entry& entry : m_entries) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

void ServerListController::onAdd()
{
    Prompts& prompts = m_console.prompts();
    QListWidget& list = *m_frame.changeServer.get().ui().servers;
    // A cancelled prompt and a name of only spaces both end up empty and return here.
    const QString name = prompts.input(QStringLiteral("Enter server name:")).value_or(QString()).trimmed();
    if (name.isEmpty())
        return;
    // An exact, case-sensitive match against every row, the default row included, so "Nolt Server
    // (Default)" cannot be added as a name.
    if (!list.findItems(name, Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty()) {
        prompts.message(QStringLiteral("This server name already exists."), Icon::Error);
        return;
    }
    const QString url = prompts.input(QStringLiteral("Enter the server URL:")).value_or(QString());
    // An empty or cancelled URL adds nothing; save still runs and writes the unchanged entries.
    if (!url.isEmpty()) {
        m_entries.append({name, url});
        list.addItem(name);
    }
    save();
    updateButtons();
}

void ServerListController::onRemove()
{
    QListWidget& list = *m_frame.changeServer.get().ui().servers;
    ServerListFile::Entry* entry = selectedEntry();
    const QList<QListWidgetItem*> selected = list.selectedItems();
    if (!entry || selected.isEmpty())
        return;
    // The index is the entry's offset from the start of m_entries, since selectedEntry returns a
    // pointer into that list.
    m_entries.removeAt(entry - m_entries.data());
    // takeItem only detaches the row from the widget, so it is deleted here.
    delete list.takeItem(list.row(selected.first()));
    list.clearSelection();
    save();
    updateButtons();
}

void ServerListController::onEdit()
{
    ServerListFile::Entry* entry = selectedEntry();
    if (!entry)
        return;
    const auto url = m_console.prompts().input(QStringLiteral("Enter new server URL:"), entry->url);
    // A cancel, an empty URL or the same URL leaves the entry and the file untouched; only the URL
    // can change, never the name.
    if (!url || url->isEmpty() || *url == entry->url)
        return;
    entry->url = *url;
    save();
}

void ServerListController::onView()
{
    const ServerListFile::Entry* entry = selectedEntry();
    if (!entry)
        return;
    m_console.prompts().message(QStringLiteral("Server Name: ") + entry->name +
                                QStringLiteral("\r\rServer URL:\r") + entry->url);
}

void ServerListController::onSelect()
{
    const QListWidget& list = *m_frame.changeServer.get().ui().servers;
    const QList<QListWidgetItem*> selected = list.selectedItems();
    if (selected.isEmpty())
        return;
    Session& session = m_console.session();
    const bool isDefault = list.row(selected.first()) == 0;
    const ServerListFile::Entry* entry = selectedEntry();
    // Row 0 takes the session's default URL and any other row its entry's URL; an empty result
    // returns at the next check.
    const QString url = isDefault ? session.defaultServerUrl : (entry ? entry->url : QString());
    // getServerDetails must succeed before anything changes, so a server that fails it leaves the
    // session, the remembered choice and the window as they were.
    if (url.isEmpty() || !m_account.getServerDetails(url))
        return;
    session.serverUrl = url;
    // The old choice is always forgotten first and a new one is stored only for a non-default URL,
    // so picking row 0 leaves no choice saved.
    m_account.remembered().forgetChosenServer();
    if (url != session.defaultServerUrl)
        m_account.remembered().choose(selected.first()->text(), url);
    m_account.fillRememberedLogin();
    close();
}

void ServerListController::close()
{
    m_frame.rules.hide(m_frame.changeServer.get());
}

} // namespace nolt
