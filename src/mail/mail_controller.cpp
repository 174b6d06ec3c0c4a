/*
 * Creates the composer, templates and queue controllers, and passes both composer entry points
 * straight through to the composer.
 */
#include "mail/mail_controller.h"

#include "mail/composer_controller.h"
#include "mail/mail_queue_controller.h"
#include "mail/templates_controller.h"
#include "ui/console.h"

namespace nolt {

MailController::MailController(Console& console, const MailFrame& frame, QObject* parent)
    : QObject(parent), m_composer(std::make_unique<ComposerController>(console, frame)),
      m_templates(std::make_unique<TemplatesController>(console, frame)),
      m_queue(std::make_unique<MailQueueController>(console, frame))
{
}

// Defined here, where all three controller types are complete, so the unique_ptr members can
// delete them.
MailController::~MailController() = default;

void MailController::openComposerForAll()
{
    m_composer->openForMany();
}

void MailController::openComposerFor(const QString& email)
{
    m_composer->openFor(email);
}

} // namespace nolt
