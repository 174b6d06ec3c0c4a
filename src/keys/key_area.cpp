/*
 * Fills the Reg Keys tab's key list from each loaded user record and turns a selection into the
 * key detail fields. On a selection it reads the key's expiration from the service before emitting
 * keyReady. Add, Save and Delete each send one request and, on success, ask the console to reload
 * the whole user instead of editing the list; Save then reselects the same key by its text.
 * clearAll and clearDetails empty the fields and emit detailsCleared, which empties the IP lists.
 * m_loadedName and m_loadedExpiration hold what the last record and the last selection gave.
 */
#include "keys/key_area.h"

#include "common/key_generator.h"
#include "common/text.h"
#include "keys/key_rows.h"
#include "keys/reg_keys_tab.h"
#include "service/document.h"
#include "service/user_record.h"
#include "ui/catalogue_view.h"
#include "ui/console.h"
#include "ui/list_selection.h"
#include "ui/main_frame.h"
#include "ui/prompts.h"
#include "ui/widget_factory.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QTreeWidget>

namespace nolt {

namespace {

// Converts seconds since the epoch to a UTC calendar date, so the shown date does not shift with
// the local time zone.
QDate dateOf(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).date();
}

} // namespace

KeyArea::KeyArea(Console& console, const KeysFrame& frame, QObject* parent)
    : QObject(parent), m_console(console), m_frame(frame), m_tab(frame.regKeys)
{
    const RegKeysTab::Controls& k = m_tab.ui();
    connect(&console, &Console::userRecordLoaded, this, &KeyArea::fill);
    connect(&console, &Console::userFormCleared, this, &KeyArea::clearAll);
    connect(&console, &Console::loggedOut, this, &KeyArea::clearAll);
    connect(k.keys, &QTreeWidget::itemSelectionChanged, this, &KeyArea::selectionChanged);
    connect(k.keys, &QWidget::customContextMenuRequested, this, &KeyArea::showKeyMenu);
    connect(k.addKey, &QPushButton::clicked, this, &KeyArea::addKey);
    // The format is a setting ("keys/format", '#' for each random character) for authors whose
    // programs expect another shape.
    connect(k.generateKey, &QPushButton::clicked, this, [this] {
        const QString format =
            QSettings()
                .value(QStringLiteral("keys/format"), QString::fromLatin1(kDefaultKeyFormat))
                .toString();
        QString key = generateKey(format);
        // When the configured format yields an empty key, generateKey() without a format is used
        // instead.
        m_tab.ui().newKey->setText(key.isEmpty() ? generateKey() : key);
    });
    connect(k.save, &QPushButton::clicked, this, &KeyArea::saveKey);
    connect(k.remove, &QPushButton::clicked, this, &KeyArea::deleteKey);
    connect(m_tab.keyMenu().deleteKey, &QAction::triggered, this, &KeyArea::deleteKey);
    // A key's notes are the notes feature's: it is told which key.
    connect(m_tab.keyMenu().editNotes, &QAction::triggered, this,
            [this] { emit m_console.keyNotesRequested(selectedKey()); });
    connect(m_tab.keyMenu().clearNotes, &QAction::triggered, this,
            [this] { emit m_console.clearKeyNotesRequested(selectedKey()); });
    connect(m_tab.keyMenu().activity, &QAction::triggered, this,
            [this] { emit m_console.keyActivityRequested(selectedKey()); });
    // The key tab is shown first, and the key is selected later; if no row has that exact text,
    // nothing is selected.
    connect(&console, &Console::selectKeyRequested, this, [this](const QString& key) {
        m_frame.main.showPanel(m_tab);
        selectKeyByText(key);
    });
    connect(k.keys, &QTreeWidget::itemDoubleClicked, this, [this] {
        // A double click on empty space while no row is selected opens nothing.
        if (!m_tab.ui().keys->selectedItems().isEmpty())
            emit m_console.keyNotesRequested(selectedKey());
    });
    // The on/off box sits beside the picker rather than inside it: while it is off the picker is greyed, so
    // a date the author sees as picked is never saved as "never expires".
    connect(k.expires, &QCheckBox::toggled, this, [this](bool on) {
        if (m_tab.ui().expires->isEnabled())
            m_tab.ui().expiration->setEnabled(on);
    });
}

QString KeyArea::programName() const
{
    return m_console.catalogueView()->selectedProgram();
}

QString KeyArea::selectedUser() const
{
    // With no selected user this gives an empty string.
    return m_console.catalogueView()->selectedUser().value_or(QString());
}

qint64 KeyArea::clientId() const
{
    return m_console.selection().loadedClientId;
}

qint64 KeyArea::programId() const
{
    return m_console.selection().loadedProgramId;
}

QString KeyArea::selectedKey() const
{
    return m_tab.ui().selectedKey->text();
}

int KeyArea::selectedRow() const
{
    return nolt::selectedRow(*m_tab.ui().keys);
}

int KeyArea::rowOfKey(const QString& key) const
{
    QTreeWidget* keys = m_tab.ui().keys;
    for (int row = 0, n = keys->topLevelItemCount(); row < n; ++row) {
        // The key column is compared as exact, case-sensitive text, and the first match wins.
        if (keys->topLevelItem(row)->text(keyrows::Key) == key)
            return row;
    }
    return -1;
}

void KeyArea::fill(const UserRecord& record)
{
    // Clearing first emits detailsCleared, so the previous user's key details and IP records are
    // gone before the new keys are listed.
    clearAll();

    m_loadedName = record.field("name");
    // A record without a name falls back to the user list's selection.
    if (m_loadedName.isEmpty())
        m_loadedName = selectedUser();

    // The count line beneath the user list is written by the user load from the same answer.
    keyrows::fillKeys(*m_tab.ui().keys, record.keys);
    // Add Key is enabled only once a record has been filled; clearAll disables it again.
    m_tab.ui().addKey->setEnabled(true);
}

void KeyArea::clearAll()
{
    {
        // Blocked so clearing the list does not run selectionChanged; clearDetails below does the
        // detail clearing once.
        const QSignalBlocker block(m_tab.ui().keys);
        m_tab.ui().keys->clear();
    }
    m_tab.ui().newKey->clear();
    m_tab.ui().addKey->setEnabled(false);
    m_loadedName.clear();
    clearDetails();
}

void KeyArea::clearDetails()
{
    m_frame.main.clearKeyDetails();
    m_loadedExpiration = 0;
    emit detailsCleared();
}

void KeyArea::selectionChanged()
{
    // Each selection change starts from cleared details, so an empty selection leaves them cleared
    // and emits no keyReady.
    clearDetails();
    const int row = selectedRow();
    if (row < 0)
        return;
    const RegKeysTab::Controls& k = m_tab.ui();
    const QTreeWidgetItem* item = k.keys->topLevelItem(row);
    m_frame.main.setKeyControlsEnabled(true);
    k.selectedKey->setText(item->text(keyrows::Key));
    k.firstIp->setText(item->text(keyrows::FirstIp));
    // The use amount matches its text ignoring case, while the ban choice uses selectChoice's
    // default matching.
    selectChoice(*k.useAmount, item->text(keyrows::Amount), Qt::MatchFixedString);
    selectChoice(*k.ban, item->text(keyrows::Banned));

    const Answer answer =
        m_console.service().send(cmd::getKeyExpiration, {k.selectedKey->text(), m_loadedName, programName()});
    qint64 expiration = 0;
    // Any answer that arrived, a "no" included, is read as the number at the start of its status
    // line. When no answer arrives, an error is shown and the key is treated as never expiring
    // (0).
    if (answer.arrived())
        expiration = leadingInteger(answer.statusLine());
    else
        m_console.prompts().message(QStringLiteral("Error receiving expiration date information."),
                                    Icon::Error);
    m_loadedExpiration = expiration;
    // An expiration of 0 leaves the date and the check box as clearDetails left them.
    if (expiration != 0) {
        k.expiration->setDate(dateOf(expiration));
        k.expires->setChecked(true);
    }
    k.expiration->setEnabled(k.expires->isChecked());
    // Emitted even after a failed expiration read, so the IP records still load.
    emit keyReady();
}

void KeyArea::addKey()
{
    Prompts& prompts = m_console.prompts();
    if (programName().isEmpty()) {
        prompts.message(QStringLiteral("You must select a program to generate a key for."), Icon::Error);
        return;
    }
    // After a failed load no record names the user, but the list still has it selected.
    const QString client = m_loadedName.isEmpty() ? selectedUser() : m_loadedName;
    if (client.isEmpty()) {
        prompts.message(QStringLiteral("You must select a user to generate a key for."), Icon::Error);
        return;
    }
    const QString key = m_tab.ui().newKey->text();
    if (key.isEmpty()) {
        prompts.message(QStringLiteral("You must first generate a key before you add one."), Icon::Error);
        return;
    }
    // The status line is checked for "no", "exists" and "yes"; any other text shows nothing and
    // reloads nothing.
    const Answer sent = m_console.service().send(cmd::addKey, {key, programName(), client});
    const QString status = sent.statusLine();
    if (status == QLatin1String("no")) {
        prompts.message(refusalOrUnknown(sent, QStringLiteral("There was an error while adding the key.")),
                        Icon::Error);
    } else if (status == QLatin1String("exists")) {
        prompts.message(QStringLiteral("The same key already exists for this user in this program."),
                        Icon::Error);
    } else if (status == QLatin1String("yes")) {
        // The list is not edited here; the new key appears when the reloaded record is filled.
        reloadUser();
        m_frame.main.setStatus(QStringLiteral("Added Key."));
    }
}

void KeyArea::saveKey()
{
    Prompts& prompts = m_console.prompts();
    const RegKeysTab::Controls& k = m_tab.ui();
    const int row = selectedRow();
    const QString key = selectedKey();
    if (row < 0 || key.isEmpty()) {
        prompts.message(QStringLiteral("Please select a key first."), Icon::Error);
        return;
    }
    const QString amount = k.useAmount->currentText();
    const QString banned = k.ban->currentText();
    if (amount.isEmpty() || banned.isEmpty()) {
        // When both choices are empty, both messages are shown in turn.
        if (amount.isEmpty())
            prompts.message(QStringLiteral("Please select a use amount."), Icon::Error);
        if (banned.isEmpty())
            prompts.message(QStringLiteral("Please select a ban state."), Icon::Error);
        return;
    }
    // An unchecked box sends 0, which the selection steps read back as never expiring.
    qint64 expiration = 0;
    if (k.expires->isChecked()) {
        const QDate picked = k.expiration->date();
        // An unchanged date sends the loaded value unchanged, and a changed date sends midnight
        // UTC of the picked day. For example, a loaded 90000 (01:00 UTC on the second day after
        // the epoch) is still sent as 90000 while that day stays picked, and picking the next day
        // sends 172800.
        expiration = m_loadedExpiration != 0 && dateOf(m_loadedExpiration) == picked
                         ? m_loadedExpiration
                         : QDateTime(picked, QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    }
    const Answer answer = m_console.service().send(
        cmd::saveKey, {QString::number(expiration), amount, banned, programId(), clientId(), key});
    if (acceptAnswer(prompts, answer, QStringLiteral("An error occured while saving the key."),
                     QStringLiteral("There was an error that occured while saving the key."))) {
        // The key and row were taken before the request, because the reload clears both.
        reloadKeepingKey(key, row);
        m_frame.main.setStatus(QStringLiteral("Key Saved."));
    }
}

void KeyArea::deleteKey()
{
    Prompts& prompts = m_console.prompts();
    if (selectedRow() < 0 || selectedKey().isEmpty()) {
        prompts.message(QStringLiteral("You must first select a key to delete."), Icon::Error);
        return;
    }
    if (!prompts.ask(QStringLiteral("Delete selected key?"), Icon::Warning))
        return;
    const Answer answer =
        m_console.service().send(cmd::deleteKey, {selectedKey(), m_loadedName, programName()});
    if (acceptAnswer(prompts, answer, QStringLiteral("Error deleting key."),
                     QStringLiteral("An error occured while deleting key."))) {
        m_frame.main.setStatus(QStringLiteral("Deleted Key."));
        reloadUser();
    }
}

void KeyArea::showKeyMenu(const QPoint& pos)
{
    QTreeWidget* keys = m_tab.ui().keys;
    // No menu is shown while no key is selected.
    if (selectedRow() < 0)
        return;
    // Only a server of protocol 2 signs licenses.
    m_tab.keyMenu().offlineActivation->setVisible(m_console.service().offersLeases());
    // The chosen action is triggered here, which runs its connected handler, for example
    // deleteKey.
    if (QAction* chosen =
            m_console.prompts().popup(*m_tab.keyMenu().menu, keys->viewport()->mapToGlobal(pos)))
        chosen->trigger();
}

void KeyArea::reloadUser()
{
    // A copy is emitted, so a handler that clears m_loadedName, as fill does through clearAll,
    // cannot change the name in the middle of the emission.
    const QString name = m_loadedName;
    emit m_console.loadUserRecordRequested(name);
}

void KeyArea::reloadKeepingKey(const QString& key, int formerRow)
{
    reloadUser();
    // The reload may list the keys in another order: the saved key, not its old position, is what the
    // author works on next.
    if (!selectKeyByText(key))
        selectRowLater(*m_tab.ui().keys, formerRow);
}

bool KeyArea::selectKeyByText(const QString& key)
{
    // The row is found now but selected only after the current handler returns.
    const int row = rowOfKey(key);
    if (row < 0)
        return false;
    selectRowLater(*m_tab.ui().keys, row);
    return true;
}

} // namespace nolt
