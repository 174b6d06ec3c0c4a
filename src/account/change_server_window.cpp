/*
 * Lays out the Change Server window with the framed server list on the left and one column of six
 * buttons on the right. The list takes all spare width, and a stretch pushes the buttons to the
 * top. The window only builds and names its widgets; the server list controller fills the list and
 * answers the buttons.
 */
#include "account/change_server_window.h"

#include "account/server_list_controller.h"
#include "ui/widget_factory.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace nolt {

ChangeServerWindow::ChangeServerWindow(QWidget* parent)
    : SecondaryWindow(QStringLiteral("Change Server"), QSize(271, 149), Frame::TitleOnly, parent)
{
    setObjectName(QStringLiteral("changeServerWindow"));
    m_ui.servers = new QListWidget;
    m_ui.servers->setObjectName(QStringLiteral("serverList"));
    // The text passed is the default row's, the one row the controller always puts first in the
    // list.
    keepRoomFor(*m_ui.servers, QString::fromLatin1(ServerListController::kDefaultRow));
    m_ui.add = button(QStringLiteral("&Add"), QStringLiteral("serverAdd"));
    m_ui.remove = button(QStringLiteral("&Remove"), QStringLiteral("serverRemove"));
    m_ui.edit = button(QStringLiteral("&Edit"), QStringLiteral("serverEdit"));
    m_ui.view = button(QStringLiteral("&View"), QStringLiteral("serverView"));
    m_ui.select = button(QStringLiteral("&Select"), QStringLiteral("serverSelect"));
    m_ui.cancel = button(QStringLiteral("&Cancel"), QStringLiteral("serverCancel"));
    setCancelButton(*m_ui.cancel);
    deleteKeyPresses(*m_ui.servers, *m_ui.remove);

    // One column of buttons leaves the list the width of a server's whole name.
    auto* column = new QVBoxLayout;
    compact(*column, 0, 2);
    for (QPushButton* b : {m_ui.add, m_ui.remove, m_ui.edit, m_ui.view, m_ui.select, m_ui.cancel})
        column->addWidget(b);
    // The stretch below the last button keeps the buttons packed at the top however tall the list
    // grows.
    column->addStretch();
    auto* layout = new QHBoxLayout(this);
    compact(*layout);
    // Stretch factor 1 gives the list all the width the button column does not need.
    layout->addWidget(framed(QStringLiteral("Server List"), m_ui.servers), 1);
    layout->addLayout(column);
    fitToLayout();
}

} // namespace nolt
