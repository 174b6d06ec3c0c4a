#include "mail/mail_controller.h"

#include "mail/composer_controller.h"
#include "mail/mail_queue_controller.h"
#include "mail/templates_controller.h"
#include "ui/console.h"

namespace nolt {

MailController::MailController(Console& console, Windows& windows, QObject* parent)
    : QObject(parent), m_composer(std::make_unique<ComposerController>(console, windows)),
      m_templates(std::make_unique<TemplatesController>(console, windows)),
      m_queue(std::make_unique<MailQueueController>(console, windows))
{
}

MailController::~MailController() = default;

void MailController::openComposerFor(const QString& email)
{
    m_composer->openFor(email);
}

} // namespace nolt
