#include "catalogue/program_lease_days.h"

#include "catalogue/program_settings_window.h"
#include "service/answers.h"
#include "ui/console.h"

#include <QGroupBox>
#include <QSpinBox>

namespace nolt {

void ProgramLeaseDays::load(ProgramSettingsWindow& window, const QString& programId)
{
    if (!m_console.service().offersLeases()) {
        window.showLeaseDays(false);
        return;
    }
    const Answer answer = m_console.service().send(cmd::getProgramSettings, {programId.toLongLong()});
    // Shown only as the server holds them: days that could not be read are never saved back.
    if (!answer.isYes()) {
        window.showLeaseDays(false);
        return;
    }
    const ProgramSettings settings = ProgramSettings::read(answer);
    window.ui().leaseDays->setValue(settings.leaseDays.value_or(-1));
    window.showLeaseDays(true, settings.serverLeaseDays);
}

Answer ProgramLeaseDays::save(const ProgramSettingsWindow& window, const QString& ban,
                              const QString& programId)
{
    if (!window.ui().leaseFrame->isVisibleTo(&window))
        return m_console.service().send(cmd::saveProgramSettings, {ban, programId.toLongLong()});
    const int days = window.ui().leaseDays->value();
    // Empty: the program goes by the server's own number of days.
    return m_console.service().send(
        cmd::saveProgramLeaseDays,
        {ban, programId.toLongLong(), days < 0 ? QString() : QString::number(days)});
}

} // namespace nolt
