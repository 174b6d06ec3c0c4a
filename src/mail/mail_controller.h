#pragma once

#include <QObject>

#include <memory>

namespace nolt {

class ComposerController;
class Console;
class TemplatesController;
class Windows;

// Entry point of the mail feature: the composer with its send run, and the templates window.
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
};

} // namespace nolt
