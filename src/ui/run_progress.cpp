#include "ui/run_progress.h"

#include "common/session.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QProgressDialog>

namespace nolt {

namespace {
constexpr qint64 kRepaintMs = 100;
}

RunProgress::RunProgress(QWidget* owner, int total, const Setup& setup)
    : m_dialog(std::make_unique<QProgressDialog>(owner))
{
    m_dialog->setObjectName(setup.objectName);
    m_dialog->setWindowTitle(programTitle());
    m_dialog->setWindowModality(Qt::ApplicationModal);
    m_dialog->setCancelButtonText(QStringLiteral("Cancel"));
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->setRange(0, std::max(1, total));
    m_dialog->setLabelText(setup.label);
    m_dialog->setMinimumDuration(setup.showAfterMs);
    if (setup.showAfterMs == 0)
        m_dialog->show();
    else
        m_dialog->setValue(0); // starts the dialog's clock
}

RunProgress::~RunProgress() = default;

bool RunProgress::step(int done, const QString& label)
{
    if (!m_sinceStep.isValid() || m_sinceStep.elapsed() >= kRepaintMs) {
        update(done, label);
        m_sinceStep.start();
    }
    return !cancelled();
}

void RunProgress::update(int done, const QString& label)
{
    // Once the dialog shows, the bar is driven directly: QProgressDialog::setValue on a modal dialog runs the
    // event loop by itself. Until then setValue is what decides when a delayed dialog shows.
    QProgressBar* bar = m_dialog->isVisible() ? m_dialog->findChild<QProgressBar*>() : nullptr;
    if (bar)
        bar->setValue(done);
    else
        m_dialog->setValue(done);
    m_dialog->setLabelText(label);
    letEventsThrough();
}

void RunProgress::tell(const QString& label)
{
    m_dialog->setLabelText(label);
    letEventsThrough();
}

void RunProgress::letEventsThrough()
{
    // Input only while the modal dialog is up: before it shows, the other windows would take it.
    QCoreApplication::processEvents(m_dialog->isVisible() ? QEventLoop::AllEvents
                                                          : QEventLoop::ExcludeUserInputEvents);
}

bool RunProgress::cancelled() const
{
    return m_dialog->wasCanceled();
}

} // namespace nolt
