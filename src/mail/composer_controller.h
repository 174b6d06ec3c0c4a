#pragma once

#include "mail/mail_frame.h"
#include "service/user_record.h"
#include "service/write_run.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QMenu;
class QPoint;

namespace nolt {

class Console;
class EmailSenderWindow;
struct PlaceholderValues;
class RunProgress;

// The "Email Sender" window: recipients, the insert menu and the send run, which reads each ticked user's
// record in turn (without showing it) to fill the placeholders and asks the server to send one mail per
// recipient.
class ComposerController final : public QObject
{
    Q_OBJECT
public:
    // Runs of more recipients than this show how far they are.
    static constexpr int kProgressThreshold = 5;

    ComposerController(Console& console, const MailFrame& frame, QObject* parent = nullptr);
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
    void rebuildInsertMenu(const UserRecord& record);
    void dropInsertMenu();
    std::unique_ptr<QMenu> buildRecordMenu() const;
    struct Recipient;
    // A recipient's record read by the user load; empty values and no identifiers when nothing arrived.
    Recipient readRecipient(const QString& name) const;
    Recipient recipientOf(const UserRecord* record) const;
    // Asks ahead for the records of these recipient rows (where the server answers many at once). False when
    // the author cancelled.
    bool readAhead(const QList<int>& rows, const RunProgress* progress) const;
    // How a run's mails ended, by recipient row.
    struct Tally
    {
        int failed = 0;
        // The first refused mail's answer that gave a reason, told once with the count.
        QByteArray refusal;
        QList<int> accepted;
        // Sent, and the answer lost (or cut off by a cancel): whether the server sent the mail is not known.
        QList<int> unknown;
        bool cancelled = false; // the author stopped the run
        bool declined = false;  // the author said no to the one mail's question
    };
    // The run: each ticked recipient's record read, its mail built and sent.
    Tally sendTo(const QList<int>& ticked, const QString& subjectText, const QString& messageText,
                 bool confirm);
    // The run's closing message, and what follows a run that sent every mail.
    void report(const Tally& tally, qsizetype mails, const std::optional<QString>& noted);
    // Counts one mail's answer; false when the author cancelled the run.
    bool tallyMail(const WriteRun::Written& written, int row, Tally& tally) const;
    static QString confirmation(const QString& to, const QString& subject, const QString& message);
    // What the run's closing message says about mails whose answer was lost; empty when there were none.
    static QString unknownText(const Tally& tally);
    QString programText() const;

    EmailSenderWindow& window() const;

    Console& m_console;
    MailFrame m_frame;
    // The users of the loaded program, kept only until the sender window is built.
    QStringList m_recipientNames;
    QStringList m_recipientEmails;
    // The last loaded user record and the program it was loaded under, dropped when the form is cleared.
    // The insert menu is built from them when it is shown rather than at every load, most of which never
    // show it.
    struct RecordValues
    {
        bool found = false;
        QStringList fields; // in kUserFields order
        QStringList keys;   // the whole key records' keys
    };
    std::optional<RecordValues> m_record;
    QString m_recordProgram;
};

} // namespace nolt
