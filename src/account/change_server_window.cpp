#include "account/change_server_window.h"

#include "shell/widget_factory.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>

namespace nolt {

ChangeServerWindow::ChangeServerWindow(QWidget* parent)
    : SecondaryWindow(QStringLiteral("Change Server"), QSize(271, 149), Frame::TitleOnly, parent)
{
    setObjectName(QStringLiteral("changeServerWindow"));
    m_ui.servers = new QListWidget;
    m_ui.servers->setObjectName(QStringLiteral("serverList"));
    m_ui.add = button(QStringLiteral("&Add"), QStringLiteral("serverAdd"));
    m_ui.remove = button(QStringLiteral("&Remove"), QStringLiteral("serverRemove"));
    m_ui.edit = button(QStringLiteral("&Edit"), QStringLiteral("serverEdit"));
    m_ui.view = button(QStringLiteral("&View"), QStringLiteral("serverView"));
    m_ui.select = button(QStringLiteral("&Select"), QStringLiteral("serverSelect"));
    m_ui.cancel = button(QStringLiteral("&Cancel"), QStringLiteral("serverCancel"));
    deleteKeyPresses(*m_ui.servers, *m_ui.remove);

    auto* buttons = new QGridLayout;
    compact(*buttons, 0, 3);
    const QList<QPushButton*> all{m_ui.add, m_ui.remove, m_ui.edit, m_ui.view, m_ui.select, m_ui.cancel};
    for (int i = 0; i < all.size(); ++i)
        buttons->addWidget(all.at(i), i / 2, i % 2);
    auto* layout = new QHBoxLayout(this);
    compact(*layout);
    layout->addWidget(framed(QStringLiteral("Server List"), m_ui.servers), 1);
    auto* column = new QVBoxLayout;
    column->addLayout(buttons);
    column->addStretch();
    layout->addLayout(column);
}

} // namespace nolt
