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
    RunProgress(QWidget* owner, int total);
    ~RunProgress();

    // Called between requests; repaints a few times a second, since repainting costs more than a loopback
    // request. False once the author pressed "Cancel".
    bool step(int done, const QString& label);
    bool cancelled() const;
    QProgressDialog& dialog() const { return *m_dialog; }

private:
    std::unique_ptr<QProgressDialog> m_dialog;
    QElapsedTimer m_sinceRepaint;
};

} // namespace nolt
