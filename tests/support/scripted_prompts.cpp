/*
 * Stands in for the application's prompts during tests. Messages and URLs are only recorded. Each
 * question, input, dialog, choice or menu is recorded in m_shown and then answered from a FIFO
 * queue of scripted answers. An empty queue or a wrong kind adds a non-fatal gtest failure and
 * gives the cancel or empty result. Answers still queued at destruction each fail the test.
 */
#include "scripted_prompts.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

namespace nolt::test {

// Used only in failure messages. "?" covers values outside the enum.
const char* toString(ScriptedPrompts::Kind kind)
{
    switch (kind) {
    case ScriptedPrompts::Kind::Ask:
        return "question";
    case ScriptedPrompts::Kind::Input:
        return "input box";
    case ScriptedPrompts::Kind::OpenFile:
        return "open dialog";
    case ScriptedPrompts::Kind::SaveFile:
        return "save dialog";
    case ScriptedPrompts::Kind::Popup:
        return "pop-up menu";
    case ScriptedPrompts::Kind::Choose:
        return "choice window";
    }
    return "?";
}

ScriptedPrompts::~ScriptedPrompts()
{
    for (const Answer& answer : m_queue)
        ADD_FAILURE() << "scripted " << toString(answer.kind)
                      << " answer never used: " << answer.value.toStdString();
}

ScriptedPrompts& ScriptedPrompts::push(Kind kind, const QString& value, bool cancelled)
{
    m_queue.push_back({kind, value, cancelled});
    return *this;
}

std::optional<ScriptedPrompts::Answer> ScriptedPrompts::take(Kind kind, const QString& shownText)
{
    if (m_queue.empty()) {
        ADD_FAILURE() << "unexpected " << toString(kind) << ": " << shownText.toStdString();
        return std::nullopt;
    }
    // The answer is popped before its kind is checked, so a mismatch consumes it and the next
    // prompt is compared with the answer after it.
    Answer answer = m_queue.front();
    m_queue.pop_front();
    if (answer.kind != kind) {
        ADD_FAILURE() << "expected a " << toString(answer.kind) << " but got a " << toString(kind) << ": "
                      << shownText.toStdString();
        return std::nullopt;
    }
    return answer;
}

QStringList ScriptedPrompts::messageTexts() const
{
    QStringList texts;
    for (const Message& m : m_messages)
        texts << m.text;
    return texts;
}

QStringList ScriptedPrompts::questionTexts() const
{
    QStringList texts;
    for (const Shown& s : m_shown)
        texts << s.text;
    return texts;
}

void ScriptedPrompts::clearRecord()
{
    m_messages.clear();
    m_shown.clear();
    m_urls.clear();
}

void ScriptedPrompts::message(const QString& text, Icon icon)
{
    m_messages.push_back({text, icon});
}

bool ScriptedPrompts::ask(const QString& text, Icon icon, bool defaultYes)
{
    m_shown.push_back({Kind::Ask, text, icon, defaultYes});
    const auto answer = take(Kind::Ask, text);
    // yes() queues a non-empty value and no() an empty one. A missing or mismatched answer also
    // counts as no.
    return answer && !answer->value.isEmpty();
}

// The flag for a hidden entry is ignored; only the prompt and its starting text are recorded.
std::optional<QString> ScriptedPrompts::input(const QString& prompt, const QString& defaultText, bool)
{
    m_shown.push_back({Kind::Input, prompt, Icon::None, true, defaultText});
    const auto answer = take(Kind::Input, prompt);
    if (!answer || answer->cancelled)
        return std::nullopt;
    return answer->value;
}

QString ScriptedPrompts::openFile(const QString& title, const QString& filter)
{
    // Title and filter are recorded as "title|filter", while failures show only the title.
    m_shown.push_back({Kind::OpenFile, title + QLatin1Char('|') + filter});
    const auto answer = take(Kind::OpenFile, title);
    return answer ? answer->value : QString();
}

QString ScriptedPrompts::saveFile(const QString& title, const QString& filter)
{
    m_shown.push_back({Kind::SaveFile, title + QLatin1Char('|') + filter});
    const auto answer = take(Kind::SaveFile, title);
    return answer ? answer->value : QString();
}

std::optional<int> ScriptedPrompts::choose(const QString& text, const QStringList& choices)
{
    m_shown.push_back({Kind::Choose, text + QLatin1Char('|') + choices.join(QLatin1Char('|'))});
    const auto answer = take(Kind::Choose, text);
    if (!answer || answer->cancelled)
        return std::nullopt;
    // The answer is matched against the choice texts exactly, and the first equal text gives the
    // index.
    const qsizetype index = choices.indexOf(answer->value);
    if (index < 0) {
        ADD_FAILURE() << "no choice " << answer->value.toStdString();
        return std::nullopt;
    }
    return int(index);
}

namespace {
// Searches submenus depth-first and returns the first match. Mnemonic "&" marks are removed before
// comparing, so "&Open" matches "Open".
QAction* findAction(QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions()) {
        if (action->menu()) {
            if (QAction* inner = findAction(*action->menu(), text))
                return inner;
        } else if (!action->isSeparator() && action->text().remove(QLatin1Char('&')) == text) {
            return action;
        }
    }
    return nullptr;
}
} // namespace

QAction* ScriptedPrompts::popup(QMenu& menu, const QPoint&)
{
    m_shown.push_back({Kind::Popup, menu.title()});
    const auto answer = take(Kind::Popup, menu.title());
    // An empty scripted item stands for dismissing the menu without a choice.
    if (!answer || answer->value.isEmpty())
        return nullptr;
    QAction* action = findAction(menu, answer->value);
    if (!action)
        ADD_FAILURE() << "pop-up menu has no item " << answer->value.toStdString();
    return action;
}

void ScriptedPrompts::openUrl(const QUrl& url)
{
    m_urls.push_back(url);
}

} // namespace nolt::test
