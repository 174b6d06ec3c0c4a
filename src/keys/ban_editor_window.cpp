/*
 * Builds the controls and layout of the "IP and Ban Editor" and connects none of its own handlers.
 * The IP list sits on the left at a fixed width. On the right are an Add group, an Edit group with
 * read-only fields and yes/no choices, and a Close row, with Close set as the window's cancel
 * button. The controls and the list's Delete menu are handed out through ui() and ipMenu(), and
 * IpRecords wires them.
 */
#include "keys/ban_editor_window.h"

#include "ui/widget_factory.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace nolt {

namespace {

// Builds one narrow ban-state choice box under the given object name, with its entries filled by
// fillYesNoChoices.
QComboBox* yesNo(const QString& objectName)
{
    auto* box = new QComboBox;
    box->setObjectName(objectName);
    fillYesNoChoices(*box);
    // Three short choices: the width goes to the fields beside them.
    box->setMaximumWidth(56);
    return box;
}

} // namespace

BanEditorWindow::BanEditorWindow(QWidget* parent)
    : SecondaryWindow(QStringLiteral("IP and Ban Editor"), QSize(595, 239), Frame::CloseBox, parent)
{
    setObjectName(QStringLiteral("banEditorWindow"));
    // Titles and pixel widths pair up by position, so both lists must keep the same length.
    m_ui.ips = columnList({"IP Address", "Win Username", "Ban IP", "Ban Win User", "Override Bans"},
                          {89, 92, 55, 82, 82}, QStringLiteral("banIpList"), Grid::Lines);
    m_ui.ips->setAccessibleName(QStringLiteral("IPs"));
    // The list only emits customContextMenuRequested; IpRecords connects it and pops up ipMenu.
    m_ui.ips->setContextMenuPolicy(Qt::CustomContextMenu);
    m_ui.addIp = lineField(QStringLiteral("banAddIp"));
    m_ui.addWinUser = lineField(QStringLiteral("banAddWinUser"));
    m_ui.add = button(QStringLiteral("&Add"), QStringLiteral("banAdd"));
    // The true argument marks the edit fields read-only: they are filled from the selected list
    // row, not typed.
    m_ui.editIp = lineField(QStringLiteral("banEditIp"), true);
    m_ui.ipBanned = yesNo(QStringLiteral("banIpBanned"));
    m_ui.editWinUser = lineField(QStringLiteral("banEditWinUser"), true);
    m_ui.winUserBanned = yesNo(QStringLiteral("banWinUserBanned"));
    m_ui.overrideBans = yesNo(QStringLiteral("banOverride"));
    m_ui.save = button(QStringLiteral("&Save"), QStringLiteral("banSave"));
    m_ui.close = button(QStringLiteral("&Close"), QStringLiteral("banClose"));
    setCancelButton(*m_ui.close);

    auto* add = new QGridLayout;
    add->addWidget(framed(QStringLiteral("IP Address"), m_ui.addIp), 0, 0);
    add->addWidget(framed(QStringLiteral("Windows Username"), m_ui.addWinUser), 0, 1);
    // Aligned to the bottom so the button lines up with the fields beneath their frame titles.
    add->addWidget(m_ui.add, 0, 2, Qt::AlignBottom);

    auto* ip = new QHBoxLayout;
    ip->addWidget(m_ui.editIp, 1);
    ip->addWidget(new QLabel(QStringLiteral("Banned:")));
    ip->addWidget(m_ui.ipBanned);
    auto* win = new QHBoxLayout;
    win->addWidget(m_ui.editWinUser, 1);
    win->addWidget(new QLabel(QStringLiteral("Banned:")));
    win->addWidget(m_ui.winUserBanned);
    auto* edit = new QGridLayout;
    // Each read-only field shares its row with one short control, so a full address or user name fits.
    edit->addWidget(framed(QStringLiteral("IP Address"), ip), 0, 0);
    edit->addWidget(framed(QStringLiteral("Override Bans"), m_ui.overrideBans), 0, 1);
    edit->addWidget(framed(QStringLiteral("Windows Username"), win), 1, 0);
    edit->addWidget(m_ui.save, 1, 1, Qt::AlignRight | Qt::AlignBottom);
    // Column 0 takes the spare width, which keeps the Override choice and the Save button narrow.
    edit->setColumnStretch(0, 1);

    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    right->addWidget(framed(QStringLiteral("Add"), add));
    right->addWidget(framed(QStringLiteral("Edit"), edit));
    right->addStretch();
    right->addLayout(row({m_ui.close}, true));

    auto* layout = new QHBoxLayout(this);
    compact(*layout, 4, 4);
    m_ui.ips->setFixedWidth(250);
    layout->addWidget(m_ui.ips);
    layout->addLayout(right, 1);

    m_ipMenu = new QMenu(this);
    m_ipMenu->setObjectName(QStringLiteral("banIpListMenu"));
    // The action is not connected here; IpRecords::deleteFrom acts on it only when the popup
    // returns one of this menu's actions.
    m_ipMenu->addAction(QStringLiteral("&Delete"));
    fitToLayout();
}

} // namespace nolt
