#pragma once

#include "ui/prompts.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <deque>
#include <optional>
#include <vector>

namespace nolt::test {

// Answers questions, inputs, file dialogs and pop-up menus from a queue and records everything shown.
// A prompt nobody scripted, or an answer left unused at the end, fails the test.
class ScriptedPrompts final : public Prompts
{
public:
    enum class Kind
    {
        Ask,
        Input,
        OpenFile,
        SaveFile,
        Popup,
        Choose
    };
    struct Shown
    {
        Kind kind;
        QString text;
        Icon icon = Icon::None;
        bool defaultYes = true;
        QString defaultText{}; // what an input box started with
    };
    struct Message
    {
        QString text;
        Icon icon;
        bool operator==(const Message&) const = default;
    };

    ~ScriptedPrompts() override;

    ScriptedPrompts& yes() { return push(Kind::Ask, QStringLiteral("yes")); }
    ScriptedPrompts& no() { return push(Kind::Ask, QString()); }
    ScriptedPrompts& input(const QString& answer) { return push(Kind::Input, answer); }
    ScriptedPrompts& cancelInput() { return push(Kind::Input, QString(), true); }
    ScriptedPrompts& openFile(const QString& path) { return push(Kind::OpenFile, path); }
    ScriptedPrompts& saveFile(const QString& path) { return push(Kind::SaveFile, path); }
    ScriptedPrompts& popup(const QString& itemText) { return push(Kind::Popup, itemText); }
    ScriptedPrompts& choose(const QString& choice) { return push(Kind::Choose, choice); }
    ScriptedPrompts& cancelChoice() { return push(Kind::Choose, QString(), true); }

    const std::vector<Message>& messages() const { return m_messages; }
    QStringList messageTexts() const;
    // Questions, inputs, dialogs and menus in the order they were shown.
    const std::vector<Shown>& shown() const { return m_shown; }
    QStringList questionTexts() const;
    const std::vector<QUrl>& openedUrls() const { return m_urls; }
    bool exhausted() const { return m_queue.empty(); }
    // Drops unused answers without failing (a test that checks a refusal mid-way calls it).
    void discardUnused() { m_queue.clear(); }
    void clearRecord();

    void message(const QString& text, Icon icon) override;
    bool ask(const QString& text, Icon icon, bool defaultYes) override;
    std::optional<QString> input(const QString& prompt, const QString& defaultText, bool secret) override;
    QString openFile(const QString& title, const QString& filter) override;
    QString saveFile(const QString& title, const QString& filter) override;
    std::optional<int> choose(const QString& text, const QStringList& choices) override;
    QAction* popup(QMenu& menu, const QPoint& globalPos) override;
    void openUrl(const QUrl& url) override;

private:
    struct Answer
    {
        Kind kind;
        QString value;
        bool cancelled = false;
    };
    ScriptedPrompts& push(Kind kind, const QString& value, bool cancelled = false);
    std::optional<Answer> take(Kind kind, const QString& shownText);

    std::deque<Answer> m_queue;
    std::vector<Message> m_messages;
    std::vector<Shown> m_shown;
    std::vector<QUrl> m_urls;
};

const char* toString(ScriptedPrompts::Kind kind);

} // namespace nolt::test
