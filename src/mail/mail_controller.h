#pragma once

#include <QObject>

#include <memory>

namespace nolt {

class ComposerController;
class Console;
class MailQueueController;
class TemplatesController;
class Windows;

// Entry point of the mail feature: the composer with its send run, the templates window and the mail queue.
class MailController final : public QObject
{
    Q_OBJECT
public:
    MailController(Console& console, Windows& windows, QObject* parent = nullptr);
    ~MailController() override;

public slots:
    // Opens the composer for one user: sender := account name, only the entries with this address ticked.
    void openComposerFor(const QString& email);

private:
    std::unique_ptr<ComposerController> m_composer;
    std::unique_ptr<TemplatesController> m_templates;
    std::unique_ptr<MailQueueController> m_queue;
};

} // namespace nolt
