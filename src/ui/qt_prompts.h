#pragma once

#include "ui/prompts.h"

class QWidget;

namespace nolt {

// Prompts on real dialogs. Texts use CR between lines; the dialogs show them as line breaks.
class QtPrompts final : public Prompts
{
public:
    // parent: the window the dialogs belong to when no window of the console is active (the main window).
    explicit QtPrompts(QWidget* parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget* parent) { m_parent = parent; }

    void message(const QString& text, Icon icon = Icon::None) override;
    bool ask(const QString& text, Icon icon = Icon::Question, bool defaultYes = true) override;
    std::optional<QString> input(const QString& prompt, const QString& defaultText = {},
                                 bool secret = false) override;
    QString openFile(const QString& title, const QString& filter) override;
    QString saveFile(const QString& title, const QString& filter) override;
    std::optional<int> choose(const QString& text, const QStringList& choices) override;
    QAction* popup(QMenu& menu, const QPoint& globalPos) override;
    void openUrl(const QUrl& url) override;

    // "description|pattern" -> "description (pattern)"; pairs may repeat.
    static QString qtFilter(const QString& filter);
    static QString displayText(const QString& text);

private:
    QWidget* asker() const;

    QWidget* m_parent;
};

} // namespace nolt
