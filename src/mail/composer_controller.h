#pragma once

#include <QObject>
#include <QPointer>

class QMenu;
class QPoint;

namespace nolt {

class Console;
class Document;
class EmailSenderWindow;
class Windows;
struct PlaceholderValues;

// The "Email Sender" window: recipients, the insert menu and the send run, which loads each ticked user's
// record in turn to fill the placeholders and asks the server to send one mail per recipient.
class ComposerController final : public QObject
{
    Q_OBJECT
public:
    // Runs of more recipients than this show how far they are.
    static constexpr int kProgressThreshold = 5;

    ComposerController(Console& console, Windows& windows, QObject* parent = nullptr);
    ~ComposerController() override;

public slots:
    // "Email" under the user list.
    void openForMany();
    // The user form's "Send Email" item: every entry with this address ticked, all others not.
    void openFor(const QString& email);
    void send();

private:
    void show();
    void selectAll();
    void deselectAll();
    void clear();
    void cancel();
    void showInsertMenu(const QPoint& pos);
    void rebuildInsertMenu(const Document& answer);
    void dropInsertMenu();
    PlaceholderValues currentValues() const;
    QString programText() const;

    EmailSenderWindow& window() const;

    Console& m_console;
    Windows& m_windows;
    // Rebuilt by every loaded user record, dropped when the form is cleared.
    QPointer<QMenu> m_recordMenu;
};

} // namespace nolt
