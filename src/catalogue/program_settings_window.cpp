#include "catalogue/program_settings_window.h"

#include "ui/widget_factory.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace nolt {

ProgramSettingsWindow::ProgramSettingsWindow(QWidget* parent)
    : SecondaryWindow(QStringLiteral("Program Settings"), QSize(185, 60), Frame::TitleOnly, parent)
{
    setObjectName(QStringLiteral("programSettingsWindow"));
    m_ui.ban = new QComboBox;
    m_ui.ban->setObjectName(QStringLiteral("programBan"));
    m_ui.ban->addItems({QStringLiteral("Yes"), QStringLiteral("No")});
    m_ui.save = button(QStringLiteral("&Save"), QStringLiteral("programSettingsSave"));
    m_ui.cancel = button(QStringLiteral("&Cancel"), QStringLiteral("programSettingsCancel"));
    setCancelButton(*m_ui.cancel);

    // At a large font the fitted window is exactly as large as its controls: the margins keep them off the
    // window's edges.
    auto* layout = new QHBoxLayout(this);
    compact(*layout, 6, 6);
    layout->addWidget(framed(QStringLiteral("Ban Program"), m_ui.ban), 1);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(3);
    buttons->addWidget(m_ui.save);
    buttons->addWidget(m_ui.cancel);
    layout->addLayout(buttons);
    fitToLayout();
}

} // namespace nolt
