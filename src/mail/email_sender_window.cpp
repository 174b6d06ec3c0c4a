/*
 * Builds the composer's controls and lays them out: sender and subject side by side above the
 * message, with the Send, Templates, Clear and Cancel row beneath, and the checkable recipient
 * list on the right with its Select All and Deselect All buttons. The window only builds and
 * arranges its controls and hands them out through ui().
 */
#include "mail/email_sender_window.h"

#include "mail/recipient_model.h"
#include "ui/placeholder_field.h"
#include "ui/widget_factory.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace nolt {

EmailSenderWindow::EmailSenderWindow(QWidget* parent)
    : SecondaryWindow(QStringLiteral("Email Sender"), QSize(625, 315), Frame::CloseBox, parent)
{
    setObjectName(QStringLiteral("emailSenderWindow"));
    m_ui.from = lineField(QStringLiteral("emailFrom"));
    m_ui.subject = new PlaceholderField(QStringLiteral("Enter Subject"));
    m_ui.subject->setObjectName(QStringLiteral("emailSubject"));
    m_ui.message = new QPlainTextEdit;
    m_ui.message->setObjectName(QStringLiteral("emailMessage"));
    // With a custom policy, a right click shows no standard Qt edit menu. It emits
    // customContextMenuRequested with the click position instead, so a listener can show its own
    // menu there.
    m_ui.message->setContextMenuPolicy(Qt::CustomContextMenu);
    // Parented to the window, so Qt deletes the model along with the window; the view does not
    // take ownership of it.
    m_ui.recipientModel = new RecipientModel(this);
    m_ui.recipients = new QListView;
    m_ui.recipients->setObjectName(QStringLiteral("emailRecipients"));
    m_ui.recipients->setModel(m_ui.recipientModel);
    // No selection: a recipient is chosen by its tick, so clicks must not also highlight rows.
    m_ui.recipients->setSelectionMode(QAbstractItemView::NoSelection);
    // Uniform heights let the view size every row from one row, which keeps long user lists quick
    // to lay out.
    m_ui.recipients->setUniformItemSizes(true);
    m_ui.recipients->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    keepRoomFor(*m_ui.recipients, QStringLiteral("firstname.lastname@example.com"));
    m_ui.selectAll = button(QStringLiteral("Select &All"), QStringLiteral("emailSelectAll"));
    m_ui.deselectAll = button(QStringLiteral("&Deselect All"), QStringLiteral("emailDeselectAll"));
    m_ui.send = button(QStringLiteral("&Send"), QStringLiteral("emailSend"));
    m_ui.templates = button(QStringLiteral("&Templates"), QStringLiteral("emailTemplates"),
                            QStringLiteral("Manage email templates"));
    m_ui.clear = button(QStringLiteral("C&lear"), QStringLiteral("emailClear"));
    m_ui.cancel = button(QStringLiteral("&Cancel"), QStringLiteral("emailCancel"));
    setCancelButton(*m_ui.cancel);
    m_ui.subject->setButton(m_ui.send);

    auto* head = new QHBoxLayout;
    head->addWidget(framed(QStringLiteral("Email Address (From)"), m_ui.from), 1);
    head->addWidget(framed(QStringLiteral("Subject"), m_ui.subject), 1);
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    left->addLayout(head);
    left->addWidget(framed(QStringLiteral("Message"), m_ui.message), 1);
    left->addLayout(row({m_ui.send, m_ui.templates, m_ui.clear, m_ui.cancel}, true));

    auto* sendTo = new QVBoxLayout;
    sendTo->addWidget(m_ui.recipients, 1);
    sendTo->addLayout(row({m_ui.selectAll, m_ui.deselectAll}));

    // Installing the layout on the window reparents every widget in the nested layouts to it.
    auto* layout = new QHBoxLayout(this);
    compact(*layout, 4, 4);
    // Only the left column stretches, so extra width goes to the message while the Send To frame
    // keeps its own width.
    layout->addLayout(left, 1);
    layout->addWidget(framed(QStringLiteral("Send To"), sendTo));
    fitToLayout();
}

} // namespace nolt
