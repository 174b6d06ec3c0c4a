/*
 * Builds the Program Settings window: a Yes/No ban choice, an Offline Days spin box in its own
 * frame that starts hidden, and Save and Cancel stacked on the right. showLeaseDays shows or hides
 * that frame and refits the window, so its size follows the fields that are visible.
 */
#include "catalogue/program_settings_window.h"

#include "ui/widget_factory.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace nolt {

ProgramSettingsWindow::ProgramSettingsWindow(QWidget* parent)
    : SecondaryWindow(QStringLiteral("Program Settings"), QSize(185, 60), Frame::TitleOnly, parent)
{
    setObjectName(QStringLiteral("programSettingsWindow"));
    m_ui.ban = new QComboBox;
    m_ui.ban->setObjectName(QStringLiteral("programBan"));
    m_ui.ban->addItems({QStringLiteral("Yes"), QStringLiteral("No")});
    m_ui.leaseDays = new QSpinBox;
    m_ui.leaseDays->setObjectName(QStringLiteral("programLeaseDays"));
    // -1, the minimum, stands for the server's own number of days and is shown through the special
    // value text; 0 to 3650 are explicit day counts.
    m_ui.leaseDays->setRange(-1, 3650);
    m_ui.leaseDays->setToolTip(
        QStringLiteral("Days a released program may run without reaching the server "
                       "after a good key check; 0: it must reach the server every time."));
    m_ui.save = button(QStringLiteral("&Save"), QStringLiteral("programSettingsSave"));
    m_ui.cancel = button(QStringLiteral("&Cancel"), QStringLiteral("programSettingsCancel"));
    setCancelButton(*m_ui.cancel);

    // At a large font the fitted window is exactly as large as its controls: the margins keep them off the
    // window's edges.
    auto* layout = new QHBoxLayout(this);
    compact(*layout, 6, 6);
    auto* fields = new QVBoxLayout;
    fields->setSpacing(3);
    fields->addWidget(framed(QStringLiteral("Ban Program"), m_ui.ban));
    m_ui.leaseFrame =
        framed(QStringLiteral("Offline Days"), m_ui.leaseDays, QStringLiteral("programLeaseFrame"));
    // Hidden from the start; ProgramLeaseDays::save checks this frame's visibility to choose the
    // command it sends.
    m_ui.leaseFrame->hide();
    fields->addWidget(m_ui.leaseFrame);
    layout->addLayout(fields, 1);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(3);
    buttons->addWidget(m_ui.save);
    buttons->addWidget(m_ui.cancel);
    layout->addLayout(buttons);
    fitToLayout();
}

void ProgramSettingsWindow::showLeaseDays(bool shown, int serverDays)
{
    // The special text only shows at the minimum -1; for example serverDays 30 displays "Server's
    // (30)". It is set even when the frame is being hidden.
    m_ui.leaseDays->setSpecialValueText(QStringLiteral("Server's (%1)").arg(serverDays));
    m_ui.leaseFrame->setVisible(shown);
    // Refitting after the visibility change resizes the window to the fields now shown.
    fitToLayout();
}

} // namespace nolt
