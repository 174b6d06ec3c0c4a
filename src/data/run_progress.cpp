/*
 * Shows an application-modal progress dialog for a long run. Each step call updates the dialog's
 * label and bar and lets events through at most once every 100 ms, and returns false once Cancel
 * was pressed.
 */
#include "data/run_progress.h"

#include "common/session.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QProgressDialog>

namespace nolt {

namespace {
constexpr qint64 kRepaintMs = 100;
}

RunProgress::RunProgress(QWidget* owner, int total) : m_dialog(std::make_unique<QProgressDialog>(owner))
{
    m_dialog->setObjectName(QStringLiteral("dataProgress"));
    m_dialog->setWindowTitle(programTitle());
    m_dialog->setWindowModality(Qt::ApplicationModal);
    m_dialog->setCancelButtonText(QStringLiteral("Cancel"));
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->setMinimumDuration(0);
    // The maximum is at least 1, so a run of zero items still gets a real range rather than
    // QProgressDialog's 0–0 busy indicator.
    m_dialog->setRange(0, std::max(1, total));
    m_dialog->show();
}

RunProgress::~RunProgress() = default;

bool RunProgress::step(int done, const QString& label)
{
    // An invalid timer means the first call always repaints; later calls within 100 ms of the last
    // repaint only check for a cancel.
    if (!m_sinceRepaint.isValid() || m_sinceRepaint.elapsed() >= kRepaintMs) {
        m_dialog->setLabelText(label);
        // Not QProgressDialog::setValue: on a modal dialog it runs the event loop by itself.
        if (QProgressBar* bar = m_dialog->findChild<QProgressBar*>())
            bar->setValue(done);
        QCoreApplication::processEvents();
        m_sinceRepaint.start();
    }
    return !cancelled();
}

bool RunProgress::cancelled() const
{
    return m_dialog->wasCanceled();
}

} // namespace nolt
