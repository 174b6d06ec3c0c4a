#pragma once

#include "service/answers.h"
#include "ui/secondary_window.h"

#include <QList>
#include <QString>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace nolt {

// "Mail Queue": the account's mails that a server which queues mail accepted in the last days, and what
// became of each. Read only.
class MailQueueWindow final : public SecondaryWindow
{
    Q_OBJECT
public:
    struct Controls
    {
        QLabel* summary;    // mailQueueSummary
        QTreeWidget* mails; // mailQueueList: "Recipient", "Subject", "State", "Tries", "Last Error"
        QPushButton* close; // mailQueueClose
    };
    // The days the window asks for.
    static constexpr int kDays = 7;

    explicit MailQueueWindow(QWidget* parent = nullptr);
    const Controls& ui() const { return m_ui; }

    void setMails(const QList<QueuedMail>& mails);

private:
    Controls m_ui{};
};

} // namespace nolt
