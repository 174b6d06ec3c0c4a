#include "mail/composer_controller.h"

#include "common/text.h"
#include "mail/email_sender_window.h"
#include "mail/mail_text.h"
#include "mail/recipient_model.h"
#include "service/user_record.h"
#include "ui/catalogue_view.h"
#include "ui/console.h"
#include "ui/editor_text.h"
#include "ui/placeholder_field.h"
#include "ui/prompts.h"
#include "ui/run_progress.h"
#include "ui/user_record_reader.h"
#include "ui/window_rules.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

#include <memory>
#include <utility>

namespace nolt {

namespace {

QAction* addInsertItem(QMenu& menu, const QString& text)
{
    // The shown text escapes "&" so a value is never cut by a mnemonic; the inserted text is kept apart.
    QString shown = text;
    shown.replace(QLatin1Char('&'), QLatin1String("&&"));
    QAction* action = menu.addAction(shown);
    action->setData(text);
    return action;
}

} // namespace

ComposerController::ComposerController(Console& console, const MailFrame& frame, QObject* parent)
    : QObject(parent), m_console(console), m_frame(frame)
{
    m_frame.emailSender.whenBuilt([this](EmailSenderWindow& window) {
        const auto& ui = window.ui();
        ui.subject->reset();
        connect(ui.selectAll, &QPushButton::clicked, this, &ComposerController::selectAll);
        connect(ui.deselectAll, &QPushButton::clicked, this, &ComposerController::deselectAll);
        connect(ui.clear, &QPushButton::clicked, this, &ComposerController::clear);
        connect(ui.cancel, &QPushButton::clicked, this, &ComposerController::cancel);
        connect(ui.send, &QPushButton::clicked, this, &ComposerController::send);
        connect(ui.message, &QPlainTextEdit::customContextMenuRequested, this,
                &ComposerController::showInsertMenu);
        // The recipients of the program loaded before the window existed.
        ui.recipientModel->setUsers(std::exchange(m_recipientNames, {}),
                                    std::exchange(m_recipientEmails, {}));
    });

    // The user form's "Send Email" item writes to the loaded user alone.
    connect(&m_console, &Console::mailToUserRequested, this, &ComposerController::openFor);
    connect(&m_console, &Console::mailToUsersRequested, this, [this](const QStringList& names) {
        show();
        window().ui().recipientModel->tickNames(names);
    });
    connect(&m_console, &Console::usersLoaded, this,
            [this](const QStringList& names, const QStringList& emails) {
                if (EmailSenderWindow* sender = m_frame.emailSender.ifBuilt()) {
                    sender->ui().recipientModel->setUsers(names, emails);
                } else {
                    m_recipientNames = names;
                    m_recipientEmails = emails;
                }
            });
    connect(&m_console, &Console::userRecordLoaded, this, &ComposerController::rebuildInsertMenu);
    connect(&m_console, &Console::userFormCleared, this, &ComposerController::dropInsertMenu);
}

ComposerController::~ComposerController() = default;

EmailSenderWindow& ComposerController::window() const
{
    return m_frame.emailSender.get();
}

void ComposerController::show()
{
    m_frame.rules.show(window());
    window().ui().from->setText(m_console.session().accountName);
}

void ComposerController::openForMany()
{
    show();
    selectAll();
}

void ComposerController::openFor(const QString& email)
{
    show();
    window().ui().recipientModel->tickOnly(email);
}

void ComposerController::selectAll()
{
    window().ui().recipientModel->setAllChecked(true);
}

void ComposerController::deselectAll()
{
    window().ui().recipientModel->tickOnly(m_console.catalogueView()->userEmail());
}

void ComposerController::clear()
{
    window().ui().subject->reset();
    window().ui().message->clear();
}

// Also what the close box does (through the window rules).
void ComposerController::cancel()
{
    m_frame.rules.hide(window());
}

QString ComposerController::programText() const
{
    return m_console.catalogueView()->selectedProgram();
}

struct ComposerController::Recipient
{
    PlaceholderValues values;
    qint64 clientId = -1;
    qint64 programId = -1;
};

ComposerController::Recipient ComposerController::readRecipient(const QString& name) const
{
    const std::optional<UserRecord> record = m_console.userRecordReader()->readUserRecord(name);
    return recipientOf(record ? &*record : nullptr);
}

bool ComposerController::readAhead(const QList<int>& rows, const RunProgress* progress) const
{
    QStringList names;
    names.reserve(rows.size());
    for (const int row : rows)
        names.append(window().ui().recipientModel->name(row));
    return m_console.userRecordReader()->readAhead(names, [progress] {
        // Between exchanges: the one answered is in, and the progress window's Cancel can be pressed.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return progress && progress->cancelled();
    });
}

ComposerController::Recipient ComposerController::recipientOf(const UserRecord* record) const
{
    Recipient recipient;
    PlaceholderValues& values = recipient.values;
    values.program = programText();
    if (!record)
        return recipient;
    recipient.clientId = record->clientId;
    recipient.programId = record->programId;
    values.name = record->field("name");
    values.email = record->field("email");
    values.homePhone = record->field("homephone");
    values.cellPhone = record->field("cellphone");
    values.address = record->field("address");
    values.city = record->field("city");
    values.state = record->field("state");
    values.zip = record->field("zip");
    values.country = record->field("country");
    // The key list's first column, a record cut short included.
    QStringList keyTexts;
    keyTexts.reserve(qsizetype(record->keys.size()));
    for (const KeyRecord& key : record->keys)
        keyTexts.append(key.key);
    values.keyList = keyTexts.join(QLatin1Char('\r'));
    return recipient;
}

void ComposerController::send()
{
    const auto& ui = window().ui();
    Prompts& prompts = m_console.prompts();
    const QString subjectText = ui.subject->textOrEmpty();
    const QString messageText = editorText(*ui.message);
    if (subjectText.isEmpty() || messageText.isEmpty()) {
        prompts.message(QStringLiteral("Please enter a subject and message."), Icon::Error);
        return;
    }
    // The user selected before the run, loaded again after it.
    const std::optional<QString> noted = m_console.catalogueView()->selectedUser();
    const QList<int> ticked = ui.recipientModel->checkedRows();
    if (ticked.isEmpty()) {
        prompts.message(QStringLiteral("Select a user to send the email to."), Icon::Error);
        return;
    }
    const Tally tally = sendTo(ticked, subjectText, messageText, ticked.size() == 1 && noted.has_value());
    if (!tally.declined)
        report(tally, ticked.size(), noted);
}

ComposerController::Tally ComposerController::sendTo(const QList<int>& ticked, const QString& subjectText,
                                                     const QString& messageText, bool confirm)
{
    const auto& ui = window().ui();
    // A long run shows how far it is, in a window modal to the whole console: events are processed between
    // mails so that its Cancel can be pressed, and no other window takes input meanwhile.
    std::unique_ptr<RunProgress> progress;
    if (ticked.size() > kProgressThreshold)
        progress = std::make_unique<RunProgress>(&window(), int(ticked.size()),
                                                 RunProgress::Setup{QStringLiteral("emailProgress")});
    const auto sending = [&](qsizetype n) {
        return QStringLiteral("Sending mail %1 of %2...").arg(n + 1).arg(ticked.size());
    };

    Tally tally;
    QList<int> mailRows;
    WriteRun mails(
        m_console.service(),
        [&](const WriteRun::Written& written) {
            return tallyMail(written, mailRows.at(written.index), tally);
        },
        [&](qsizetype first) {
            if (!progress)
                return true;
            progress->update(int(first), sending(first));
            // Stops before the next exchange: the mails sent have gone out or failed by now.
            return !progress->cancelled();
        });
    // The recipients' records are asked ahead where the server answers many at once; the mails are still
    // each built here, from its recipient's record.
    if (progress)
        progress->tell(sending(0));
    tally.cancelled = !readAhead(ticked, progress.get());
    for (qsizetype n = 0; n < ticked.size() && !tally.cancelled && !tally.declined; ++n) {
        const int row = ticked.at(n);
        // Cancel stops before the next recipient: the mail in flight has gone out or failed by now.
        if (progress && !progress->step(int(n), sending(n))) {
            tally.cancelled = true;
            break;
        }
        // Entry n stands for the n-th name of the program's full list, whatever the search filter shows.
        // The record is read, not shown: the main window keeps the user it showed, so that its list and form
        // still agree when the run stops short of its closing step.
        m_console.takeCancelled();
        const Recipient recipient = readRecipient(ui.recipientModel->name(row));
        if (m_console.takeCancelled()) {
            tally.cancelled = true;
            break;
        }
        const QString message = fillPlaceholders(messageText, recipient.values, true);
        const QString subject = fillPlaceholders(subjectText, recipient.values, false);
        const QString& to = recipient.values.email;
        if (confirm && !m_console.prompts().ask(confirmation(to, subject, message), Icon::Question)) {
            tally.declined = true;
            break;
        }
        mailRows.append(row);
        tally.cancelled = !mails.add(cmd::sendMail, {ui.from->text(), to, subject, toMailBreaks(message),
                                                     recipient.clientId, recipient.programId});
    }
    if (!tally.cancelled && !tally.declined)
        tally.cancelled = !mails.flush();
    m_console.userRecordReader()->dropReadAhead();
    return tally;
}

void ComposerController::report(const Tally& tally, qsizetype mails, const std::optional<QString>& noted)
{
    Prompts& prompts = m_console.prompts();
    // A server that queues mail has only accepted it when it answers: the report says "queued".
    const bool queued = m_console.service().queuesMail();
    // Only the recipients whose mail was refused, or never sent, stay ticked, so that sending again mails
    // nobody twice.
    for (const QList<int>* done : {&tally.accepted, &tally.unknown})
        for (const int row : *done)
            window().ui().recipientModel->setChecked(row, false);
    const QString unknown = unknownText(tally);
    if (tally.cancelled) {
        const QString text = queued ? QStringLiteral("Sending was cancelled: %1 of %2 mails were queued. The "
                                                     "recipients whose mail was not queued are still ticked.")
                                    : QStringLiteral("Sending was cancelled: %1 of %2 mails were sent. The "
                                                     "recipients whose mail was not sent are still ticked.");
        prompts.message(joinLines({text.arg(tally.accepted.size()).arg(mails), unknown}).trimmed(),
                        Icon::Warning);
        return;
    }
    if (tally.failed > 0 || !tally.unknown.isEmpty()) {
        // Not "Email sent!": the composer stays as it is.
        const QString failed =
            tally.failed == 0 ? QString()
                              : (queued ? QStringLiteral("%1 of %2 mails could not be queued. The recipients "
                                                         "whose mail failed are still ticked.")
                                        : QStringLiteral("%1 of %2 mails could not be sent. The recipients "
                                                         "whose mail failed are still ticked."))
                                    .arg(tally.failed)
                                    .arg(mails);
        prompts.message(joinLines({withRefusalReason(failed, tally.refusal), unknown}).trimmed(),
                        Icon::Error);
        return;
    }
    prompts.message(queued ? QStringLiteral("Email queued! The server sends it shortly; the Program menu's "
                                            "\"Mail Queue...\" shows when it went.")
                           : QStringLiteral("Email sent!"),
                    Icon::Information);
    m_frame.rules.hide(window());
    clear();
    if (noted)
        emit m_console.loadUserRecordRequested(*noted);
    else
        emit m_console.loadProgramRequested(programText());
}

QString ComposerController::unknownText(const Tally& tally)
{
    if (tally.unknown.isEmpty())
        return {};
    return QStringLiteral(
               "The answer for %1 was lost. It is not known whether the server carried this out. "
               "Their recipients are no longer ticked, so that nobody gets a mail twice: ask them, "
               "or look at the mails the server sent, before sending to them again.")
        .arg(counted(tally.unknown.size(), u"mail", u"mails"));
}

QString ComposerController::confirmation(const QString& to, const QString& subject, const QString& message)
{
    return joinLines({QStringLiteral("Send this email?"),
                      {},
                      {},
                      QStringLiteral("To: ") + to,
                      QStringLiteral("Subject: ") + subject,
                      {},
                      QStringLiteral("Message:"),
                      message});
}

bool ComposerController::tallyMail(const WriteRun::Written& written, int row, Tally& tally) const
{
    const Answer& answer = written.answer;
    // A mail whose answer was lost may have gone out: sending it again could mail its recipient twice.
    if (answer.lost())
        tally.unknown.append(row);
    // Cancel in the wait window ends the exchange itself; the author meant the run.
    if (answer.failure == TransportFailure::Cancelled)
        return false;
    if (answer.lost())
        return true;
    // An empty answer or none reads as "no".
    if (!answer.isNo()) {
        tally.accepted.append(row);
        return true;
    }
    ++tally.failed;
    // A mail sent alone is told as it fails. Mails that travelled together are counted, not reported one by
    // one: the run's closing message says how many failed, and an exchange that failed as a whole would
    // otherwise bring up a message box per mail. The first reason a server gave goes with it.
    if (written.alone)
        m_console.prompts().message(
            withRefusalReason(QStringLiteral("There was an error sending your mail."), answer), Icon::Error);
    else if (tally.refusal.isEmpty() && !answer.refusalReason().isEmpty())
        tally.refusal = answer.body;
    return true;
}

void ComposerController::rebuildInsertMenu(const UserRecord& record)
{
    // Only what the menu offers: a copy of every key record would cost more than the load itself.
    RecordValues values{record.found, record.fields, {}};
    values.keys.reserve(record.completeKeys());
    for (const KeyRecord& key : record.keys)
        if (key.complete)
            values.keys.append(key.key);
    m_record = std::move(values);
    m_recordProgram = programText();
}

void ComposerController::dropInsertMenu()
{
    m_record.reset();
}

std::unique_ptr<QMenu> ComposerController::buildRecordMenu() const
{
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("emailInsertMenu"));
    const RecordValues& record = *m_record;
    struct Field
    {
        const char* title;
        const char* wire;
    };
    // In the order of the placeholders, whose first nine are the user's fields.
    static constexpr Field kFields[] = {
        {"Name", "name"},       {"Email", "email"}, {"Home Phone", "homephone"}, {"Cell Phone", "cellphone"},
        {"Address", "address"}, {"City", "city"},   {"State", "state"},          {"Zip Code", "zip"},
        {"Country", "country"}};
    QMenu* info = menu->addMenu(QStringLiteral("User Information"));
    for (qsizetype i = 0; i < std::ssize(kFields); ++i) {
        QMenu* sub = info->addMenu(QString::fromLatin1(kFields[i].title));
        addInsertItem(*sub, record.found ? record.fields.value(userFieldIndex(kFields[i].wire)) : QString());
        addInsertItem(*sub, placeholderNames().at(i));
    }
    QMenu* program = menu->addMenu(QStringLiteral("Program"));
    addInsertItem(*program, QStringLiteral("%%PROGRAM%%"));
    program->addSeparator();
    addInsertItem(*program, m_recordProgram);
    QMenu* keys = menu->addMenu(QStringLiteral("Keys"));
    addInsertItem(*keys, QStringLiteral("%%KEYLIST%%"));
    keys->addSeparator();
    for (const QString& key : record.keys)
        addInsertItem(*keys, key);
    return menu;
}

void ComposerController::showInsertMenu(const QPoint& pos)
{
    auto* editor = window().ui().message;
    QMenu flat;
    std::unique_ptr<QMenu> recordMenu;
    QMenu* menu = &flat;
    if (m_record && m_console.selection().loadedClientId != -1) {
        recordMenu = buildRecordMenu();
        menu = recordMenu.get();
    } else {
        addPlaceholderItems(flat);
    }
    QAction* chosen = m_console.prompts().popup(*menu, editor->mapToGlobal(pos));
    if (!chosen)
        return;
    editor->insertPlainText(chosen->data().toString());
    editor->setFocus();
}

} // namespace nolt
