#pragma once

#include "mail/mail_frame.h"

#include <QObject>

#include <memory>

namespace nolt {

class ComposerController;
class Console;
class MailQueueController;
class TemplatesController;

// Entry point of the mail feature: the composer with its send run, the templates window and the mail queue.
class MailController final : public QObject
{
    Q_OBJECT
public:
    MailController(Console& console, const MailFrame& frame, QObject* parent = nullptr);
    ~MailController() override;

public slots:
    // "Email" under the user list: every user of the loaded program ticked.
    void openComposerForAll();
    // Opens the composer for one user: sender := account name, only the entries with this address ticked.
    void openComposerFor(const QString& email);

private:
    std::unique_ptr<ComposerController> m_composer;
    std::unique_ptr<TemplatesController> m_templates;
    std::unique_ptr<MailQueueController> m_queue;
};

} // namespace nolt
