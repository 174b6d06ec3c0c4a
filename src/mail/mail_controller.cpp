#include "mail/mail_controller.h"

#include "shell/console.h"
#include "shell/windows.h"

namespace nolt {

MailController::MailController(Console& console, Windows& windows, QObject* parent)
    : QObject(parent), m_console(console), m_windows(windows)
{
}

} // namespace nolt
