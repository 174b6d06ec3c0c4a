/*
 * Opens the read-only mail queue. It first checks that the server queues mail, then asks for the
 * mails of the last kDays days and hands them to the lazily built window before showing it.
 */
#include "mail/mail_queue_controller.h"

#include "mail/mail_queue_window.h"
#include "ui/console.h"
#include "ui/prompts.h"
#include "ui/window_rules.h"

#include <QAction>
#include <QPushButton>

namespace nolt {

MailQueueController::MailQueueController(Console& console, const MailFrame& frame, QObject* parent)
    : QObject(parent), m_console(console), m_frame(frame)
{
    // The Close handler is connected once, when the window is first built, and hides the window
    // through the window rules.
    m_frame.mailQueue.whenBuilt([this](MailQueueWindow& window) {
        connect(window.ui().close, &QPushButton::clicked, this,
                [this] { m_frame.rules.hide(m_frame.mailQueue.get()); });
    });
    connect(frame.mailQueueItem, &QAction::triggered, this, &MailQueueController::open);
}

MailQueueController::~MailQueueController() = default;

void MailQueueController::open()
{
    ServiceClient& service = m_console.service();
    // A server that sends while the console waits has no queue, so no request is made.
    if (!service.queuesMail()) {
        m_console.prompts().message(
            QStringLiteral("This server keeps no mail queue: it sends each mail while the console waits."),
            Icon::Information);
        return;
    }
    const Answer answer = service.send(cmd::getMailQueue, {MailQueueWindow::kDays});
    if (!answer.isYes()) {
        m_console.prompts().message(
            withFailureReason(QStringLiteral("There was an error while reading the mail queue."), answer),
            Icon::Error);
        return;
    }
    // Reached only after a yes answer, so a failed read leaves the window's contents as they were.
    MailQueueWindow& window = m_frame.mailQueue.get();
    window.setMails(QueuedMail::read(answer));
    m_frame.rules.show(window);
}

} // namespace nolt
