#pragma once

#include "ui/lazy_window.h"

class QAction;

namespace nolt {

class EmailSenderWindow;
class EmailTemplatesWindow;
class MainFrame;
class WindowRules;

// What the mail feature is handed by the composition root: its windows (built on first use), the Program
// menu's "Mail Queue..." item, the rules windows are shown by, and the main window that owns the queue's
// window.
struct MailFrame
{
    LazyWindow<EmailSenderWindow>& emailSender;
    LazyWindow<EmailTemplatesWindow>& emailTemplates;
    QAction* mailQueueItem;
    WindowRules& rules;
    MainFrame& main;
};

} // namespace nolt
