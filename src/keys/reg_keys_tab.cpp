/*
 * Builds the Reg Keys tab: the seven-column key list, the selected key's field and IP list, and
 * controls for expiry, use amount and ban. It adds the Add Key row, lays everything out and builds
 * the two right-click menus. Both lists use a custom context menu policy, so keyListMenu and
 * ipListMenu are shown by whoever handles that signal; here the actions are only created. layOut
 * needs every control made first.
 */
#include "keys/reg_keys_tab.h"

#include "ui/widget_factory.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStringListModel>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace nolt {

RegKeysTab::RegKeysTab(QWidget* parent) : QWidget(parent)
{
    m_ui.keys = columnList({"Key", "Used", "Amount", "Count", "Banned", "First IP", "Expires"},
                           {204, 42, 56, 43, 52, 90, 59}, QStringLiteral("keyList"), Grid::Lines);
    m_ui.keys->setContextMenuPolicy(Qt::CustomContextMenu);
    m_ui.keys->setAccessibleName(QStringLiteral("Keys"));
    m_ui.selectedKey = lineField(QStringLiteral("selectedKey"), true);
    m_ui.ips = columnList({"IP", "Win. Username", "Ban: IP-Win User-Override"}, {80, 90, 140},
                          QStringLiteral("ipList"), Grid::Lines);
    m_ui.ips->setContextMenuPolicy(Qt::CustomContextMenu);
    m_ui.openBanEditor = button(QStringLiteral("Open &Ban Editor"), QStringLiteral("openBanEditor"));
    m_ui.firstIp = lineField(QStringLiteral("firstIp"), true);
    m_ui.expires = new QCheckBox;
    m_ui.expires->setObjectName(QStringLiteral("keyExpiresOn"));
    // Starts at today's local date; the checkbox beside it decides whether the key expires at all.
    m_ui.expiration = new QDateEdit(QDate::currentDate());
    m_ui.expiration->setObjectName(QStringLiteral("keyExpiration"));
    m_ui.expiration->setCalendarPopup(true);
    m_ui.expiration->setDisplayFormat(QStringLiteral("MM/dd/yy"));
    m_ui.useAmount = new QComboBox;
    m_ui.useAmount->setObjectName(QStringLiteral("keyUseAmount"));
    // The list opens with an empty entry and "Unlimited", so index 0 is no choice and entry i+1
    // holds the number i: index 2 is "1" and index 751 is "750".
    QStringList amounts{QString(), QStringLiteral("Unlimited")};
    // Two fixed entries plus the 750 numbers.
    amounts.reserve(752);
    for (int i = 1; i <= 750; ++i)
        amounts << QString::number(i);
    // A plain string model instead of 752 standard items, and a width taken from the longest entry
    // ("Unlimited") instead of measuring every entry when the window first shows.
    m_ui.useAmount->setModel(new QStringListModel(amounts, m_ui.useAmount));
    m_ui.useAmount->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // amounts.at(1) is "Unlimited", nine characters, the longest entry.
    m_ui.useAmount->setMinimumContentsLength(static_cast<int>(amounts.at(1).size()));
    // With 752 entries the popup shows 20 at a time and scrolls.
    m_ui.useAmount->setMaxVisibleItems(20);
    m_ui.ban = new QComboBox;
    m_ui.ban->setObjectName(QStringLiteral("keyBan"));
    fillYesNoChoices(*m_ui.ban);
    m_ui.remove = button(QStringLiteral("Dele&te"), QStringLiteral("keyDelete"));
    m_ui.save = button(QStringLiteral("&Save"), QStringLiteral("keySave"));
    m_ui.newKey = lineField(QStringLiteral("newKey"));
    m_ui.generateKey = button(QStringLiteral("Generate"), QStringLiteral("generateKey"));
    m_ui.addKey = button(QStringLiteral("Add &Key"), QStringLiteral("addKey"));
    deleteKeyPresses(*m_ui.keys, *m_ui.remove);
    layOut();
    buildMenus();
}

void RegKeysTab::layOut()
{
    auto* ipArea = new QVBoxLayout;
    ipArea->addWidget(m_ui.ips, 1);
    ipArea->addLayout(row({m_ui.openBanEditor}, true));

    auto* expiry = new QHBoxLayout;
    expiry->addWidget(m_ui.expires);
    expiry->addWidget(m_ui.expiration, 1);

    auto* details = new QGridLayout;
    details->setSpacing(2);
    details->addWidget(framed(QStringLiteral("First IP"), m_ui.firstIp), 0, 0);
    details->addWidget(framed(QStringLiteral("Expiration Date"), expiry), 0, 1);
    details->addWidget(framed(QStringLiteral("Use Amount"), m_ui.useAmount), 1, 0);
    details->addWidget(framed(QStringLiteral("Ban Key"), m_ui.ban), 1, 1);
    auto* buttons = row({m_ui.remove, m_ui.save}, true);
    // Delete and Save span both columns under the four framed fields.
    details->addLayout(buttons, 2, 0, 1, 2);
    auto* add = new QHBoxLayout;
    add->addWidget(m_ui.newKey, 1);
    add->addWidget(m_ui.generateKey);
    add->addWidget(m_ui.addKey);
    details->addWidget(framed(QStringLiteral("Add Key"), add), 3, 0, 1, 2);
    // Row 4 is empty and takes the spare height, which keeps rows 0 to 3 at the top.
    details->setRowStretch(4, 1);

    auto* keyArea = new QVBoxLayout;
    keyArea->setSpacing(2);
    keyArea->addWidget(framed(QStringLiteral("Key"), m_ui.selectedKey));
    keyArea->addWidget(framed(QStringLiteral("Key User Information"), ipArea), 1);

    auto* lower = new QHBoxLayout;
    lower->setSpacing(4);
    lower->addLayout(keyArea, 1);
    // The key area and the details share the lower width equally.
    lower->addLayout(details, 1);

    auto* layout = new QVBoxLayout(this);
    compact(*layout, 4, 4);
    // The key list and the lower half each get stretch 1, so they share the height equally.
    layout->addWidget(m_ui.keys, 1);
    layout->addLayout(lower, 1);
}

void RegKeysTab::buildMenus()
{
    // Both menus are children of the tab and are deleted with it.
    m_keyMenu.menu = new QMenu(this);
    m_keyMenu.menu->setObjectName(QStringLiteral("keyListMenu"));
    m_keyMenu.banEditor = m_keyMenu.menu->addAction(QStringLiteral("&Ban Editor"));
    m_keyMenu.deleteKey = m_keyMenu.menu->addAction(QStringLiteral("&Delete Key"));
    m_keyMenu.menu->addSeparator();
    m_keyMenu.editNotes = m_keyMenu.menu->addAction(QStringLiteral("&Edit Notes"));
    m_keyMenu.clearNotes = m_keyMenu.menu->addAction(QStringLiteral("&Clear Notes"));
    m_keyMenu.menu->addSeparator();
    m_keyMenu.activity = m_keyMenu.menu->addAction(QStringLiteral("&Activity..."));
    m_keyMenu.offlineActivation = m_keyMenu.menu->addAction(QStringLiteral("&Offline Activation\u2026"));
    m_ipMenu = new QMenu(this);
    m_ipMenu->setObjectName(QStringLiteral("ipListMenu"));
    // The Delete action is not kept in a member; callers reach it through the actions of ipMenu().
    m_ipMenu->addAction(QStringLiteral("&Delete"));
}

} // namespace nolt
