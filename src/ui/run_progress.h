#pragma once

#include <QElapsedTimer>
#include <QString>

#include <memory>

class QProgressDialog;
class QWidget;

namespace nolt {

// The wait window of a long run with a "Cancel" button. It is application-modal, so while the run lets
// events through between requests only this window takes input: the rest of the console stays painted
// and still, and no other handler can start in the middle of the run.
class RunProgress final
{
public:
    struct Setup
    {
        QString objectName;
        QString label; // shown until the run's first update
        // 0: shown at once. Otherwise a run this short is over before the window could be read: it shows
        // once the run has lasted this long, or earlier when the run looks as if it will.
        int showAfterMs = 0;
    };

    RunProgress(QWidget* owner, int total, const Setup& setup);
    ~RunProgress();

    // Called between requests; repaints a few times a second, since repainting costs more than a loopback
    // request. False once the author pressed "Cancel".
    bool step(int done, const QString& label);
    // Repaints now.
    void update(int done, const QString& label);
    // A new label over the bar as it is, painted now.
    void tell(const QString& label);
    bool cancelled() const;
    QProgressDialog& dialog() const { return *m_dialog; }

private:
    void letEventsThrough();

    std::unique_ptr<QProgressDialog> m_dialog;
    QElapsedTimer m_sinceStep;
};

} // namespace nolt
