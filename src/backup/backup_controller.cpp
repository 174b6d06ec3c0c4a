/*
 * Handles the Backups menu: it downloads a backup to a file, restores one to the server and views
 * one, with a CSV export of the viewer's current tab. Restore and view both start with
 * chooseBackup(), then check the account (sameAccount(), passwordAccepted()) and the version
 * (versionAccepted()). Restore hands the work to BackupRestorer and turns its Outcome into a
 * message and a reload request. While the viewer is open, the viewed backup is kept in m_viewed,
 * so an export rereads records from it; closing the viewer drops it. The viewer's lists are
 * matched to groups by the order of backupGroups().
 */
#include "backup/backup_controller.h"

#include "backup/backup_restorer.h"
#include "backup/view_backup_window.h"
#include "common/codec.h"
#include "common/csv.h"
#include "common/session.h"
#include "common/text.h"
#include "service/backup_file.h"
#include "service/transport.h"
#include "service/user_fields.h"
#include "ui/console.h"
#include "ui/main_frame.h"
#include "ui/prompts.h"
#include "ui/window_rules.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

namespace nolt {

namespace {

const QString kFilter = QStringLiteral("Nolt System Backup (*.ntsb)|*.ntsb");
const QString kExtension = QStringLiteral(".ntsb");
// Shared by restore, which may refuse outright, and view, which asks whether to go on.
const QString kNotThisAccount = QStringLiteral("This backup was not created by this account.");

// For example "Save backup" gives the program's title, then " - Save backup".
QString dialogTitle(const char* action)
{
    return programTitle() + QStringLiteral(" - ") + QString::fromLatin1(action);
}

// Takes the text after the last slash or backslash, whichever is later. "C:\a/b.ntsb" gives
// "b.ntsb". With neither, lastIndexOf gives -1 and the cut starts at 0, so the whole path comes
// back.
QString fileNamePart(const QString& path)
{
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(cut + 1);
}

// The server URL as backups compare it: every "http://", then every "www." removed, letter case exact.
QString normalisedServerUrl(QString url)
{
    url.remove(QStringLiteral("http://"), Qt::CaseSensitive);
    url.remove(QStringLiteral("www."), Qt::CaseSensitive);
    return url;
}

} // namespace

// The viewer may not exist yet, so its buttons are wired when it is first built.
BackupController::BackupController(Console& console, const BackupFrame& frame, QObject* parent)
    : QObject(parent), m_console(console), m_frame(frame)
{
    connect(frame.downloadBackupItem, &QAction::triggered, this, &BackupController::downloadBackup);
    connect(frame.uploadBackupItem, &QAction::triggered, this, &BackupController::restoreBackup);
    connect(frame.backupViewerItem, &QAction::triggered, this, &BackupController::viewBackup);
    frame.viewBackup.whenBuilt([this](ViewBackupWindow& viewer) {
        connect(viewer.ui().close, &QPushButton::clicked, this, &BackupController::closeViewer);
        connect(viewer.ui().exportTab, &QPushButton::clicked, this, &BackupController::exportViewerTab);
    });
}

// Account names must match exactly. Server URLs are compared after normalisedServerUrl().
bool BackupController::sameAccount(const BackupHeader& header) const
{
    const Session& session = m_console.session();
    return header.accountName == session.accountName &&
           normalisedServerUrl(header.serverUrl) == normalisedServerUrl(session.serverUrl);
}

// An empty digest means the backup has no password, and it is accepted without asking. Cancelling
// the input counts as a wrong password. The typed text is compared by its MD5 hex digest.
bool BackupController::passwordAccepted(const BackupHeader& header)
{
    if (header.passwordDigest.isEmpty())
        return true;
    const std::optional<QString> typed =
        m_console.prompts().input(QStringLiteral("Enter backup password:"), QString(), true);
    if (typed && md5Hex(*typed) == header.passwordDigest)
        return true;
    m_console.prompts().message(QStringLiteral("Incorrect Password."), Icon::Error);
    return false;
}

// The version strings must match exactly. Any difference, older or newer, brings up the three-line
// warning, and the answer decides.
bool BackupController::versionAccepted(const BackupHeader& header, const QString& consequence,
                                       const QString& question)
{
    const QString running = programVersion();
    if (header.version == running)
        return true;
    return m_console.prompts().ask(
        joinLines({QStringLiteral("This backup was made with Nolt System version ") + header.version +
                       QStringLiteral(". You are running version ") + running + QStringLiteral("."),
                   consequence, question}),
        Icon::Warning);
}

void BackupController::downloadBackup()
{
    Prompts& prompts = m_console.prompts();
    // An empty path means the dialog was cancelled.
    QString path = prompts.saveFile(dialogTitle("Save backup"), kFilter);
    if (path.isEmpty())
        return;
    // The extension check is case-sensitive: "b.NTSB" becomes "b.NTSB.ntsb".
    if (!path.endsWith(kExtension, Qt::CaseSensitive)) {
        path += kExtension;
        // The dialog asked about the name it saw, not this one: ask as it would before replacing a file.
        if (QFileInfo::exists(path) &&
            !prompts.ask(joinLines({fileNamePart(path) + QStringLiteral(" already exists."),
                                    QStringLiteral("Do you want to replace it?")}),
                         Icon::Warning, false))
            return;
    }
    // Masked: the backup password protects the file, so it is not shown on screen. Being masked, it is asked
    // twice: a typo would lock the backup for good.
    const QString password =
        prompts.input(QStringLiteral("Enter a password to protect the backup: (optional)"), QString(), true)
            .value_or(QString());
    // An empty first password skips the second question. Cancelling the second one yields an empty
    // optional, which never equals the password, so it counts as a mismatch.
    if (!password.isEmpty() &&
        prompts.input(QStringLiteral("Enter the backup password again:"), QString(), true) != password) {
        prompts.message(QStringLiteral("The passwords do not match. The backup was not downloaded."),
                        Icon::Error);
        return;
    }

    // The running version and the password, possibly empty, go to the server with the download
    // command.
    const HttpRequest request =
        m_console.service().exchangeOf(cmd::backupDownload, {programVersion(), password});
    // Streamed to a temporary file and renamed only when a whole answer came, so a failed download never
    // leaves an empty or partial backup nor replaces an existing one.
    // A refusal ("no", or any error text in its place) is an answer, not a backup: it must never replace a
    // file the author already has.
    const Transport::FileOutcome outcome =
        m_console.transport().fetchToFile(request, path, &BackupFile::startsLikeBackup);
    // When nothing was saved, the transport's error text follows the general message.
    if (outcome.saved) {
        prompts.message(QStringLiteral("Backup downloaded."), Icon::Information);
        return;
    }
    prompts.message(joinLines({QStringLiteral("The backup could not be downloaded."), outcome.error}),
                    Icon::Error);
}

// path is set to the chosen file even when nothing is returned. A file that BackupFile::open()
// cannot read returns nothing here with no message of its own.
std::optional<BackupFile> BackupController::chooseBackup(const char* action, QString& path)
{
    path = m_console.prompts().openFile(dialogTitle(action), kFilter);
    if (path.isEmpty())
        return std::nullopt;
    std::optional<BackupFile> backup = BackupFile::open(path);
    if (backup && backup->tooLarge()) {
        m_console.prompts().message(
            joinLines({QStringLiteral("The backup is too large to be read: ") + fileNamePart(path),
                       QStringLiteral("Nothing was read from it.")}),
            Icon::Error);
        return std::nullopt;
    }
    return backup;
}

void BackupController::restoreBackup()
{
    Prompts& prompts = m_console.prompts();
    QString path;
    std::optional<BackupFile> backup = chooseBackup("Restore backup", path);
    if (!backup)
        return;
    const BackupHeader header = backup->header();

    // Another account on the same server is refused outright. On a different server the author is
    // asked, and then must give the backup's password. A backup of this account asks for no
    // password.
    if (!sameAccount(header)) {
        if (normalisedServerUrl(header.serverUrl) == normalisedServerUrl(m_console.session().serverUrl)) {
            prompts.message(kNotThisAccount, Icon::Error);
            return;
        }
        if (!prompts.ask(
                joinLines({kNotThisAccount,
                           QStringLiteral(
                               "The server you are on is different from the one the backup was made on."),
                           QStringLiteral("Would you like to try to upload the backup to the new server?")}),
                Icon::Question))
            return;
        if (!passwordAccepted(header))
            return;
    }
    // Blank lines split the question into the file, version and date block and the warning.
    if (!prompts.ask(joinLines({QStringLiteral("Restore this backup?"), QString(),
                                QStringLiteral("File: ") + fileNamePart(path),
                                QStringLiteral("Nolt System Version: ") + header.version,
                                QStringLiteral("Date: ") + header.date, QString(),
                                QStringLiteral("Restoring a backup will delete all the current data.")}),
                     Icon::Question))
        return;
    // The version question comes after the confirmation, so the author confirms first and is then
    // warned.
    if (!versionAccepted(header, QStringLiteral("Restoring this backup may delete data."),
                         QStringLiteral("Restore anyway?")))
        return;

    // The window's earlier state is restored, not forced to enabled, so a window already disabled
    // stays disabled.
    QWidget& main = m_frame.main.widget();
    const bool wasEnabled = main.isEnabled();
    main.setEnabled(false);
    const BackupRestorer::Outcome outcome = BackupRestorer(m_console, &main).run(*backup);
    main.setEnabled(wasEnabled);
    reportRestore(outcome);
}

// The checks run from the least certain case to success. Whenever the data was deleted, or may
// have been, a reload is requested. When deletion surely did not happen, none is. For example 10
// records with 3 failed and 1 unknown gives "3 of 10 records were not restored" followed by "For 1
// of them the answer was lost".
void BackupController::reportRestore(const BackupRestorer::Outcome& outcome)
{
    Prompts& prompts = m_console.prompts();
    if (outcome.deleteUnknown) {
        prompts.message(
            joinLines({QStringLiteral(
                           "The backup was not restored: the answer to the request to delete the current "
                           "data was lost."),
                       QStringLiteral("It is not known whether the server carried this out: the account may "
                                      "already be empty."),
                       QStringLiteral("Look at what the account holds now, then restore the backup again.")}),
            Icon::Error);
        emit m_console.reloadAccountRequested(QStringLiteral("Restore stopped: the account may be empty."));
        return;
    }
    if (!outcome.dataDeleted) {
        prompts.message(
            joinLines({outcome.deleteRefused
                           ? QStringLiteral("The backup was not restored: the server refused to delete the "
                                            "current data.")
                           : QStringLiteral("The backup was not restored: the request to delete the current "
                                            "data did not reach the server."),
                       QStringLiteral("Nothing was sent from the backup.")}),
            Icon::Error);
        return;
    }
    if (outcome.cancelled) {
        prompts.message(
            joinLines({QStringLiteral("The restore was cancelled: %1 of %2 records were restored.")
                           .arg(outcome.restored)
                           .arg(outcome.records),
                       QStringLiteral("The account now holds only part of the backup.")}),
            Icon::Warning);
        emit m_console.reloadAccountRequested(QStringLiteral("Restore cancelled."));
        return;
    }
    if (outcome.failed == 0) {
        prompts.message(QStringLiteral("Backup was restored!"), Icon::Information);
        emit m_console.reloadAccountRequested(QStringLiteral("Restored backup file."));
        return;
    }
    QString partly =
        QStringLiteral("The backup was only partly restored: %1 of %2 records were not restored.")
            .arg(outcome.failed)
            .arg(outcome.records);
    if (outcome.unknown > 0)
        partly = joinLines(
            {partly, QStringLiteral("For %1 of them the answer was lost. It is not known whether the "
                                    "server carried this out.")
                         .arg(outcome.unknown)});
    prompts.message(partly, Icon::Error);
    emit m_console.reloadAccountRequested(QStringLiteral("Restored backup file with errors."));
}

void BackupController::viewBackup()
{
    Prompts& prompts = m_console.prompts();
    QString path;
    std::optional<BackupFile> backup = chooseBackup("View backup", path);
    if (!backup)
        return;
    const BackupHeader header = backup->header();

    if (!sameAccount(header)) {
        if (!prompts.ask(joinLines({kNotThisAccount, QStringLiteral("View anyway?")}), Icon::Question))
            return;
        if (!passwordAccepted(header))
            return;
    }
    // The lists are cleared and the header labels set before the version question. If it is
    // declined, no rows are filled, the window is not shown and m_viewed keeps its previous
    // backup.
    const ViewBackupWindow::Controls& ui = m_frame.viewBackup.get().ui();
    for (QTreeWidget* list : {ui.programs, ui.templates, ui.users, ui.keys, ui.ips})
        list->clear();
    ui.creator->setText(header.accountName);
    ui.date->setText(header.date);
    ui.version->setText(header.version);
    if (!versionAccepted(header, QStringLiteral("The data viewed may be displayed incorrectly."),
                         QStringLiteral("View anyway?")))
        return;
    fillViewer(*backup);
    // Kept so that an export can read the records again without reopening the file.
    m_viewed = std::move(backup);
    m_frame.rules.show(m_frame.viewBackup.get());
}

void BackupController::fillViewer(BackupFile& backup)
{
    const ViewBackupWindow::Controls& ui = m_frame.viewBackup.get().ui();
    struct Shown
    {
        QTreeWidget* list;
        // shown[g].fields are record indexes, copied in column order into each row.
        QList<int> fields; // indexes into the record, in column order
    };
    const auto groups = backupGroups();
    // A user record's fields follow its two identifiers, its notes standing before the ban; those after the
    // protocol's own are shown where the backup holds them.
    constexpr qsizetype notes = 2 + kBanField;
    QList<qsizetype> userFields;
    QList<int> userColumns;
    for (const qsizetype f : backup.heldFields(groups[2])) {
        if (f >= 2 && f != notes) {
            userFields << f - 2 - (f > notes ? 1 : 0);
            userColumns << int(f);
        }
    }
    // The viewer gets the user-field indexes, while userColumns keeps the record indexes used to
    // fill the rows.
    m_frame.viewBackup.get().setUserColumns(userFields);
    // Same order as backupGroups(): templates, programs, users, keys, IP records.
    const Shown shown[] = {
        {ui.templates, {1, 2}},        {ui.programs, {1, 2}},     {ui.users, userColumns},
        {ui.keys, {3, 4, 5, 6, 7, 8}}, {ui.ips, {4, 5, 6, 7, 8}},
    };
    for (size_t g = 0; g < groups.size(); ++g) {
        QList<QTreeWidgetItem*> rows;
        // Each record becomes one row, holding only the fields listed for its group.
        backup.forEachRecord(groups[g], [&](const QStringList& record) {
            QStringList columns;
            columns.reserve(shown[g].fields.size());
            for (int field : shown[g].fields)
                columns.append(record[field]);
            rows.append(new QTreeWidgetItem(columns));
            return true;
        });
        // One insertion per list keeps a large backup from relaying out the view per row.
        shown[g].list->addTopLevelItems(rows);
    }
}

void BackupController::closeViewer()
{
    m_frame.rules.hide(m_frame.viewBackup.get());
    // Dropping the backup makes a later export do nothing until another backup is viewed.
    m_viewed.reset();
}

void BackupController::exportViewerTab()
{
    if (!m_viewed)
        return;
    const ViewBackupWindow::Controls& ui = m_frame.viewBackup.get().ui();
    // Same order as backupGroups().
    const QWidget* lists[] = {ui.templates, ui.programs, ui.users, ui.keys, ui.ips};
    const auto groups = backupGroups();
    // The current tab is matched against the five lists. A tab that is none of them exports
    // nothing.
    const auto shown = std::find(std::begin(lists), std::end(lists), ui.tabs->currentWidget());
    if (shown == std::end(lists))
        return;
    const BackupGroup& group = groups[size_t(shown - std::begin(lists))];
    Prompts& prompts = m_console.prompts();
    const QString path =
        prompts.saveFile(QStringLiteral("Export ") + ui.tabs->tabText(ui.tabs->currentIndex()),
                         QStringLiteral("CSV Files (*.csv)|*.csv"));
    if (path.isEmpty())
        return;

    // Whether the file starts with a byte order mark follows the checkable menu setting.
    csv::Writer writer(csv::byteOrderMarkWanted(m_console.settings()));
    QStringList header;
    QList<qsizetype> multiLine; // notes and template texts carry "~|~" for their line breaks
    const QList<qsizetype> fields = m_viewed->heldFields(group);
    for (const qsizetype i : fields) {
        header << QString::fromLatin1(group.fields[std::size_t(i)]);
        if (header.back() == QLatin1String("notes") || header.back() == QLatin1String("template"))
            multiLine << header.size() - 1;
    }
    writer.header(header);
    int records = 0;
    m_viewed->forEachRecord(group, [&](const QStringList& record) {
        QStringList cells;
        cells.reserve(fields.size());
        // Only the fields the backup holds are exported, in the order heldFields() gives.
        for (const qsizetype i : fields)
            cells << record[i];
        for (const qsizetype i : multiLine)
            cells[i] = csv::breaksFromServer(cells[i]);
        writer.row(cells);
        ++records;
        return true;
    });
    QString error;
    // On a failed write the error is shown and the status line is left unchanged.
    if (!csv::saveFile(path, writer.bytes(), &error)) {
        prompts.message(QStringLiteral("The file could not be written: ") + error, Icon::Error);
        return;
    }
    // One record takes the singular text. Any other count, 0 included, uses the plural text, for
    // example "Exported 0 records from the backup."
    m_frame.main.setStatus(records == 1
                               ? QStringLiteral("Exported 1 record from the backup.")
                               : QStringLiteral("Exported %1 records from the backup.").arg(records));
}

} // namespace nolt
