#pragma once

#include "account/account_frame.h"
#include "account/server_list_file.h"

#include <QObject>

namespace nolt {

class AccountController;
class Console;

// The "Change Server" window: the list of named servers kept in "serverlist.txt" beside the settings, with
// the built-in server always as the first row.
class ServerListController final : public QObject
{
    Q_OBJECT
public:
    static constexpr auto kDefaultRow = "Nolt Server (Default)";

    ServerListController(Console& console, const AccountFrame& frame, AccountController& account,
                         QObject* parent = nullptr);

    // Rebuilds the list from the file; nothing selected afterwards.
    void load();

private:
    void fillList();
    void updateButtons();
    void save();
    // The entry of the selected row; nullptr for the default row or no selection.
    ServerListFile::Entry* selectedEntry();
    void onAdd();
    void onRemove();
    void onEdit();
    void onView();
    void onSelect();
    void close();

    Console& m_console;
    AccountFrame m_frame;
    AccountController& m_account;
    ServerListFile m_file;
    QList<ServerListFile::Entry> m_entries;
};

} // namespace nolt
