#pragma once

#include "mail/mail_frame.h"

#include <QObject>

namespace nolt {

class Console;

// "Mail Queue...": the mails a server that queues mail accepted for the account, and what became of them.
// Only such a server is asked; any other sends each mail while the console waits.
class MailQueueController final : public QObject
{
    Q_OBJECT
public:
    MailQueueController(Console& console, const MailFrame& frame, QObject* parent = nullptr);
    ~MailQueueController() override;

    void open();

private:
    Console& m_console;
    MailFrame m_frame;
};

} // namespace nolt
