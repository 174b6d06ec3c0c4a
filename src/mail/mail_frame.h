#pragma once

#include "ui/lazy_window.h"

class QAction;

namespace nolt {

class EmailSenderWindow;
class EmailTemplatesWindow;
class MailQueueWindow;
class WindowRules;

// What the mail feature is handed by the composition root: its windows (built on first use), the Program
// menu's "Mail Queue..." item and the rules windows are shown by.
struct MailFrame
{
    LazyWindow<EmailSenderWindow>& emailSender;
    LazyWindow<EmailTemplatesWindow>& emailTemplates;
    LazyWindow<MailQueueWindow>& mailQueue;
    QAction* mailQueueItem;
    WindowRules& rules;
};

} // namespace nolt
