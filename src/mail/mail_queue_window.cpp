/*
 * Lists the queued mails in a five-column tree and sums them up in the label above it.
 */
#include "mail/mail_queue_window.h"

#include "ui/widget_factory.h"

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace nolt {

MailQueueWindow::MailQueueWindow(QWidget* parent)
    : SecondaryWindow(QStringLiteral("Mail Queue"), QSize(600, 300), Frame::CloseBox, parent)
{
    setObjectName(QStringLiteral("mailQueueWindow"));
    m_ui.summary = new QLabel;
    m_ui.summary->setObjectName(QStringLiteral("mailQueueSummary"));
    m_ui.summary->setWordWrap(true);
    m_ui.mails = columnList({"Recipient", "Subject", "State", "Tries", "Last Error"}, {150, 170, 55, 40, 160},
                            QStringLiteral("mailQueueList"), Grid::Lines);
    m_ui.mails->setAccessibleName(QStringLiteral("Mails"));
    m_ui.close = button(QStringLiteral("&Close"), QStringLiteral("mailQueueClose"));
    setCancelButton(*m_ui.close);

    auto* layout = new QVBoxLayout(this);
    compact(*layout, 4, 4);
    layout->addWidget(m_ui.summary);
    layout->addWidget(m_ui.mails, 1);
    layout->addLayout(row({m_ui.close}, true));
    // Fills the summary before the first sizing, e.g. "Mails of the last 7 days: 0 waiting, 0
    // failed, 0 in all."
    setMails({});
    fitToLayout();
}

void MailQueueWindow::setMails(const QList<QueuedMail>& mails)
{
    // clear deletes the previous rows, so each call replaces the whole list.
    m_ui.mails->clear();
    QList<QTreeWidgetItem*> items;
    int waiting = 0;
    int failed = 0;
    for (const QueuedMail& mail : mails) {
        items.append(new QTreeWidgetItem(QStringList{mail.recipient, mail.subject, mail.state,
                                                     QString::number(mail.tries), mail.lastError}));
        // Each comparison adds as 0 or 1, and states other than queued and failed count only in
        // the total. E.g. mails in the states queued, failed and sent give 1 waiting, 1 failed, 3
        // in all.
        waiting += mail.state == QLatin1String("queued");
        failed += mail.state == QLatin1String("failed");
    }
    // The rows are added in one call, and the tree then owns the items.
    m_ui.mails->addTopLevelItems(items);
    m_ui.summary->setText(QStringLiteral("Mails of the last %1 days: %2 waiting, %3 failed, %4 in all.")
                              .arg(kDays)
                              .arg(waiting)
                              .arg(failed)
                              .arg(mails.size()));
}

} // namespace nolt
