#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "service/answer.h"

#include <optional>

class QAction;
class QMenu;

namespace nolt {

enum class Icon
{
    None,
    Information,
    Question,
    Warning,
    Error
};

// Every message box, question, input box, file dialog, pop-up menu and opened URL goes through here, so
// tests can answer them from a script. The caption is always the program title.
class Prompts
{
public:
    virtual ~Prompts() = default;

    virtual void message(const QString& text, Icon icon = Icon::None) = 0;
    // Yes/No question; true on Yes.
    virtual bool ask(const QString& text, Icon icon = Icon::Question, bool defaultYes = true) = 0;
    // Input box with a prompt and default text; nullopt when cancelled.
    virtual std::optional<QString> input(const QString& prompt, const QString& defaultText = {},
                                         bool secret = false) = 0;
    // filter is "description|pattern"; an empty result means cancelled.
    virtual QString openFile(const QString& title, const QString& filter) = 0;
    virtual QString saveFile(const QString& title, const QString& filter) = 0;
    // A window of its own: the text, a list of choices (the first chosen to begin with), OK and Cancel. The
    // index chosen, or nullopt on Cancel or Escape.
    virtual std::optional<int> choose(const QString& text, const QStringList& choices) = 0;
    // Shows menu at globalPos; the chosen action, or nullptr. The caller triggers it.
    virtual QAction* popup(QMenu& menu, const QPoint& globalPos) = 0;
    // Browser or mail program; never a shell command line.
    virtual void openUrl(const QUrl& url) = 0;
};

// How most commands judge the server's status line: "yes" goes ahead; "no" and any other answer each show
// their own error message and stop.
inline bool acceptStatus(Prompts& prompts, const QString& status, const QString& onNo, const QString& onOther)
{
    if (status == QLatin1String("yes"))
        return true;
    prompts.message(status == QLatin1String("no") ? onNo : onOther, Icon::Error);
    return false;
}

// A write whose outcome is not known (every try of it lost) is neither a "no" nor done: onNo, or this.
inline QString refusalOrUnknown(const Answer& answer, const QString& onNo)
{
    if (!answer.outcomeUnknown)
        return onNo;
    return QStringLiteral(
        "The server's answer was lost. It is not known whether the server carried this out. "
        "Reload to see what the server holds.");
}

// acceptStatus for a write's whole answer.
inline bool acceptAnswer(Prompts& prompts, const Answer& answer, const QString& onNo, const QString& onOther)
{
    return acceptStatus(prompts, answer.statusLine(), refusalOrUnknown(answer, onNo), onOther);
}

} // namespace nolt
