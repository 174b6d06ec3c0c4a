#include "mail/composer_controller.h"

#include "common/text.h"
#include "mail/email_sender_window.h"
#include "mail/mail_text.h"
#include "mail/recipient_model.h"
#include "service/document.h"
#include "ui/catalogue_view.h"
#include "ui/console.h"
#include "ui/editor_text.h"
#include "app/main_window.h"
#include "ui/placeholder_field.h"
#include "ui/prompts.h"
#include "ui/user_record_reader.h"
#include "ui/window_rules.h"
#include "app/windows.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>

#include <memory>
#include <utility>

namespace nolt {

namespace {

constexpr qint64 kProgressIntervalMs = 100;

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

ComposerController::ComposerController(Console& console, Windows& windows, QObject* parent)
    : QObject(parent), m_console(console), m_windows(windows)
{
    m_windows.lazy().emailSender.whenBuilt([this](EmailSenderWindow& window) {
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
    connect(&m_windows.main(), &MainWindow::emailClicked, this, &ComposerController::openForMany);

    // The user form's "Send Email" item writes to the loaded user alone.
    connect(&m_console, &Console::mailToUserRequested, this, &ComposerController::openFor);
    connect(&m_console, &Console::mailToUsersRequested, this, [this](const QStringList& names) {
        show();
        window().ui().recipientModel->tickNames(names);
    });
    connect(&m_console, &Console::usersLoaded, this,
            [this](const QStringList& names, const QStringList& emails) {
                if (EmailSenderWindow* sender = m_windows.lazy().emailSender.ifBuilt()) {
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
    return m_windows.emailSender();
}

void ComposerController::show()
{
    m_windows.rules().show(window());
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
    m_windows.rules().hide(window());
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
    std::optional<Document> record = m_console.userRecordReader()->readUserRecord(name);
    return recipientOf(record ? &*record : nullptr);
}

std::optional<std::vector<ComposerController::Recipient>>
ComposerController::readRecipients(const QList<int>& rows, const QProgressDialog* progress) const
{
    QStringList names;
    names.reserve(rows.size());
    for (const int row : rows)
        names.append(window().ui().recipientModel->name(row));
    const auto records = m_console.userRecordReader()->readUserRecords(names, [progress] {
        // Between batches: the one answered is in, and the progress window's Cancel can be pressed.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return progress && progress->wasCanceled();
    });
    if (!records)
        return std::nullopt;
    std::vector<Recipient> recipients;
    recipients.reserve(records->size());
    for (std::optional<Document> record : *records)
        recipients.push_back(recipientOf(record ? &*record : nullptr));
    return recipients;
}

ComposerController::Recipient ComposerController::recipientOf(Document* record) const
{
    Recipient recipient;
    PlaceholderValues& values = recipient.values;
    values.program = programText();
    if (!record)
        return recipient;
    record->selectGroup(QStringLiteral("CLIENTINFO"));
    recipient.clientId = record->readNumber(QStringLiteral("clientID"), -1);
    recipient.programId = record->readNumber(QStringLiteral("programID"), -1);
    QString* const fields[] = {&values.name,      &values.email,   &values.homePhone,
                               &values.cellPhone, &values.address, &values.city,
                               &values.state,     &values.zip,     &values.country};
    static const char* const keys[] = {"name", "email", "homephone", "cellphone", "address",
                                       "city", "state", "zip",       "country"};
    for (qsizetype i = 0; i < std::ssize(fields); ++i)
        *fields[i] = record->readText(QLatin1String(keys[i]));
    // The key list's first column: the first of each record's nine values, a record cut short included.
    const QStringList keyValues = record->values(QStringLiteral("KEYS"));
    QStringList keyTexts;
    keyTexts.reserve(keyValues.size() / 9 + 1);
    for (qsizetype i = 0; i < keyValues.size(); i += 9)
        keyTexts.append(keyValues.at(i));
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
    const bool confirm = ticked.size() == 1 && noted.has_value();
    ServiceClient& service = m_console.service();
    // A server of protocol 2 gets the recipients' records, then their mails, in batches; the mails are
    // still each built here, from its recipient's record.
    const bool batched = service.postsForms();

    // A long run shows how far it is, in a window modal to the whole console: events are processed between
    // mails so that its Cancel can be pressed, and no other window takes input meanwhile. The bar is driven
    // directly, a few times a second, since repainting costs more than a loopback request.
    std::unique_ptr<QProgressDialog> progress;
    QProgressBar* bar = nullptr;
    if (ticked.size() > kProgressThreshold) {
        progress = std::make_unique<QProgressDialog>(&window());
        progress->setObjectName(QStringLiteral("emailProgress"));
        progress->setWindowTitle(programTitle());
        // Modal to the whole console: its Cancel is then the only control that takes input during the run.
        progress->setWindowModality(Qt::ApplicationModal);
        progress->setCancelButtonText(QStringLiteral("Cancel"));
        progress->setAutoClose(false);
        progress->setAutoReset(false);
        bar = new QProgressBar;
        bar->setRange(0, int(ticked.size()));
        progress->setBar(bar);
        progress->show();
    }

    Tally tally;
    bool declined = false;
    bool cancelled = false;
    std::vector<Recipient> read;
    if (batched) {
        if (progress) {
            progress->setLabelText(QStringLiteral("Sending mail 1 of %1...").arg(ticked.size()));
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        auto records = readRecipients(ticked, progress.get());
        if (records)
            read = std::move(*records);
        else
            cancelled = true;
    }
    QList<QByteArray> mails;
    QList<int> mailRows;
    QElapsedTimer sinceRepaint;
    for (qsizetype n = 0; n < ticked.size() && !cancelled; ++n) {
        const int row = ticked.at(n);
        // Repainting costs more than a loopback request, so the indication is refreshed a few times a second.
        if (progress && (n == 0 || sinceRepaint.elapsed() >= kProgressIntervalMs)) {
            progress->setLabelText(QStringLiteral("Sending mail %1 of %2...").arg(n + 1).arg(ticked.size()));
            bar->setValue(int(n));
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            sinceRepaint.start();
        }
        // Cancel stops before the next recipient: the mail in flight has gone out or failed by now.
        if (progress && progress->wasCanceled()) {
            cancelled = true;
            break;
        }
        // Entry n stands for the n-th name of the program's full list, whatever the search filter shows.
        // The record is read, not shown: the main window keeps the user it showed, so that its list and form
        // still agree when the run stops short of its closing step.
        Recipient recipient;
        if (batched) {
            recipient = std::move(read[std::size_t(n)]);
        } else {
            m_console.takeCancelled();
            recipient = readRecipient(ui.recipientModel->name(row));
            if (m_console.takeCancelled()) {
                cancelled = true;
                break;
            }
        }
        const QString message = fillPlaceholders(messageText, recipient.values, true);
        const QString subject = fillPlaceholders(subjectText, recipient.values, false);
        const QString& to = recipient.values.email;
        if (confirm) {
            const QString question = joinLines({QStringLiteral("Send this email?"),
                                                {},
                                                {},
                                                QStringLiteral("To: ") + to,
                                                QStringLiteral("Subject: ") + subject,
                                                {},
                                                QStringLiteral("Message:"),
                                                message});
            if (!prompts.ask(question, Icon::Question)) {
                declined = true;
                break;
            }
        }
        const Value mail[] = {ui.from->text(),    to, subject, toMailBreaks(message), recipient.clientId,
                              recipient.programId};
        if (batched) {
            mails.append(service.batchItem(cmd::sendMail, mail));
            mailRows.append(row);
            continue;
        }
        const Answer answer = service.send(cmd::sendMail, mail);
        // A mail whose answer was lost may have gone out: sending it again could mail its recipient twice.
        if (answer.lost())
            tally.unknown.append(row);
        // Cancel in the wait window ends the request itself; the author meant the run.
        if (answer.failure == TransportFailure::Cancelled) {
            cancelled = true;
            break;
        }
        if (answer.lost())
            continue;
        if (answer.isNo()) {
            ++tally.failed;
            prompts.message(
                withRefusalReason(QStringLiteral("There was an error sending your mail."), answer),
                Icon::Error);
        } else {
            tally.accepted.append(row);
        }
    }
    if (batched && !cancelled && !declined)
        cancelled = !sendMails(mails, mailRows, progress.get(), tally);
    progress.reset();

    if (declined)
        return;
    // Only the recipients whose mail was refused, or never sent, stay ticked, so that sending again mails
    // nobody twice.
    for (const QList<int>* done : {&tally.accepted, &tally.unknown})
        for (const int row : *done)
            ui.recipientModel->setChecked(row, false);
    const QString unknown = unknownText(tally);
    if (cancelled) {
        prompts.message(
            joinLines(
                {QStringLiteral("Sending was cancelled: %1 of %2 mails were sent. The recipients whose mail "
                                "was not sent are still ticked.")
                     .arg(tally.accepted.size())
                     .arg(ticked.size()),
                 unknown})
                .trimmed(),
            Icon::Warning);
        return;
    }
    if (tally.failed > 0 || !tally.unknown.isEmpty()) {
        // Not "Email sent!": the composer stays as it is.
        const QString failed = tally.failed == 0
                                   ? QString()
                                   : QStringLiteral("%1 of %2 mails could not be sent. The recipients "
                                                    "whose mail failed are still ticked.")
                                         .arg(tally.failed)
                                         .arg(ticked.size());
        prompts.message(joinLines({withRefusalReason(failed, tally.refusal), unknown}).trimmed(), Icon::Error);
        return;
    }
    prompts.message(QStringLiteral("Email sent!"), Icon::Information);
    m_windows.rules().hide(window());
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

bool ComposerController::sendMails(const QList<QByteArray>& mails, const QList<int>& rows,
                                   QProgressDialog* progress, Tally& tally)
{
    ServiceClient& service = m_console.service();
    qsizetype start = 0;
    for (const qsizetype end : ServiceClient::batchEnds(mails)) {
        if (progress) {
            progress->setLabelText(
                QStringLiteral("Sending mail %1 of %2...").arg(start + 1).arg(progress->maximum()));
            progress->setValue(int(start));
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            // Stops before the next batch: the ones sent have gone out or failed by now.
            if (progress->wasCanceled())
                return false;
        }
        const ServiceClient::BatchAnswer batch = service.sendBatch(mails.mid(start, end - start));
        // Every try of the batch lost, or the last cut off by Cancel: any of its mails may have gone out.
        if (batch.answer.lost()) {
            tally.unknown.append(rows.mid(start, end - start));
            if (batch.answer.failure == TransportFailure::Cancelled)
                return false;
            start = end;
            continue;
        }
        for (qsizetype i = 0; i < qsizetype(batch.items.size()); ++i) {
            const std::optional<QByteArray>& item = batch.items[std::size_t(i)];
            // As for a mail sent alone: an empty answer or none reads as "no".
            // Counted, not reported one by one: the run's closing message says how many failed, and a
            // batch that failed as a whole would otherwise bring up a message box per mail. The first
            // reason a server gave goes with it.
            if (!item || item->isEmpty() || firstLine(*item) == QLatin1String("no")) {
                ++tally.failed;
                if (item && tally.refusal.isEmpty() && !withRefusalReason({}, *item).isEmpty())
                    tally.refusal = *item;
            } else {
                tally.accepted.append(rows[start + i]);
            }
        }
        start = end;
    }
    return true;
}

void ComposerController::rebuildInsertMenu(const Document& answer)
{
    m_record = answer;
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
    Document record = *m_record;
    record.selectGroup(QStringLiteral("CLIENTINFO"));
    const bool missing = record.groupMissing();
    struct Field
    {
        const char* title;
        const char* key;
    };
    // In the order of the placeholders, whose first nine are the user's fields.
    static constexpr Field kFields[] = {
        {"Name", "name"},       {"Email", "email"}, {"Home Phone", "homephone"}, {"Cell Phone", "cellphone"},
        {"Address", "address"}, {"City", "city"},   {"State", "state"},          {"Zip Code", "zip"},
        {"Country", "country"}};
    QMenu* info = menu->addMenu(QStringLiteral("User Information"));
    for (qsizetype i = 0; i < std::ssize(kFields); ++i) {
        QMenu* sub = info->addMenu(QString::fromLatin1(kFields[i].title));
        addInsertItem(*sub, missing ? QString() : record.readText(QString::fromLatin1(kFields[i].key)));
        addInsertItem(*sub, placeholderNames().at(i));
    }
    QMenu* program = menu->addMenu(QStringLiteral("Program"));
    addInsertItem(*program, QStringLiteral("%%PROGRAM%%"));
    program->addSeparator();
    addInsertItem(*program, m_recordProgram);
    QMenu* keys = menu->addMenu(QStringLiteral("Keys"));
    addInsertItem(*keys, QStringLiteral("%%KEYLIST%%"));
    keys->addSeparator();
    // Nine values per key record, the key text first.
    const QStringList keyValues = record.values(QStringLiteral("KEYS"));
    for (qsizetype i = 0; i + 8 < keyValues.size(); i += 9)
        addInsertItem(*keys, keyValues.at(i));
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
