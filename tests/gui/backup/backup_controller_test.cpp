/*
 * Drives the backup restore, backup download and backup viewer through the application's menu
 * actions, using AppHarness with its FakeServer and ScriptedPrompts. The BackupGui fixture logs
 * in, turns the console's reload-account request into a list of status strings, and writes .ntsb
 * files from a Header plus raw record lines. Each test scripts dialog answers and server replies
 * before it triggers an action, because results are read right after the trigger call returns. It
 * then compares the requests the server got, the prompts and messages shown, and the reload
 * statuses. Where protocol 2 sends records in batches, counts are chosen from
 * AppHarness::protocol().
 */
#include "backup_fixture.h"

#include "app_harness.h"
#include "backup/view_backup_window.h"
#include "ui/wait_window.h"
#include "ui/window_rules.h"

#include <QAction>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace nolt::test {
namespace {

using Shown = ScriptedPrompts::Shown;
using Kind = ScriptedPrompts::Kind;

// File dialogs are recorded as one string: title, filter name and pattern, separated by '|'.
const QString kOpenTitleRestore = "Nolt System - Restore backup|Nolt System Backup (*.ntsb)|*.ntsb";
// Lines are split by '\r'. The file name, version and date come from backupFile's fixed name and
// default Header, so this only matches backups written with the default version.
const QString kRestoreQuestion = "Restore this backup?\r\rFile: backup.ntsb\rNolt System Version: 3.5\r"
                                 "Date: 12/01/26\r\rRestoring a backup will delete all the current data.";
// Asked when the backup's serverURL is judged to be a different server from the session's.
// Answering Yes can lead to a password prompt when the backup carries a digest.
const QString kOtherServer = "This backup was not created by this account.\r"
                             "The server you are on is different from the one the backup was made on.\r"
                             "Would you like to try to upload the backup to the new server?";

// Values that backupFile writes into the [NOLT], [BACKUP] and [USER] sections. The defaults give a
// backup that restores with no account, server or version question.
struct Header
{
    // A null value leaves the version line out, and the app then reports version 0. An empty but
    // non-null value would still write "version=".
    QByteArray version = "3.5";
    QByteArray account = "author@example.com";
    QByteArray serverUrl{}; // the session's when empty
    QByteArray password{};  // digest line value
};

class BackupGui : public ::testing::Test
{
protected:
    // Holds the application, its FakeServer and its ScriptedPrompts. Every test acts and checks
    // through it.
    AppHarness h;
    // Backups and exports are written here and removed with the fixture. Tests list its files to
    // show that nothing extra was left behind.
    QTemporaryDir dir;
    // Status strings of each reload-account request, in order, so tests can check both that a
    // reload happened and how many times.
    QStringList reloads;

    void SetUp() override
    {
        // The session is needed first: backupFile reads the session's server URL, and restores
        // compare the backup against this account.
        h.loggedIn();
        // Reload account belongs to the account feature; here only the request for it is observed.
        QObject::disconnect(h.console.get(), &Console::reloadAccountRequested, nullptr, nullptr);
        // Each request appends its status instead of reloading, so a restore's outcome can be read
        // from this list alone.
        QObject::connect(h.console.get(), &Console::reloadAccountRequested,
                         [this](const QString& status) { reloads.append(status); });
    }

    // Builds the lines in section order, appends the records and writes them to backup.ntsb in
    // dir. Every call overwrites the same path, so loops that make a new backup per case reuse one
    // file.
    QString backupFile(const Header& header, const QByteArrayList& records = {})
    {
        QByteArrayList lines{"[NOLT]"};
        if (!header.version.isNull())
            lines << "version=" + header.version;
        // The date is fixed to match kRestoreQuestion. The password line is always written, with
        // an empty value when the Header has none.
        lines << "[BACKUP]"
              << "date=12/01/26"
              << "serverURL=" + (header.serverUrl.isEmpty() ? h.server.url().toUtf8() : header.serverUrl)
              << "password=" + header.password << "[USER]"
              << "username=" + header.account;
        // Records are appended raw after the username line, so each group header, such as
        // [TEMPLATES], starts a new section after [USER].
        lines += records;
        const QString path = dir.filePath("backup.ntsb");
        // The lines go through storedBackup before writing, so the file holds its output rather
        // than the plain joined lines.
        writeFile(path, storedBackup(lines));
        return path;
    }

    // Every request the app sends ends with the harness credentials. Expected strings are built
    // through this so each test states only the part it cares about.
    static std::string withCredentials(const std::string& request)
    {
        return request + AppHarness::credentials();
    }

    // Only requests for "backup" are counted, which keeps counts about the restore itself.
    std::vector<std::string> backupRequests() const { return h.server.requestsOf("backup"); }

    // Fires the menu action as a click would. The whole action, including its dialogs and
    // requests, runs before this returns.
    void trigger(QAction* action) { action->trigger(); }
};

// The backup holds 8 records in the order the restore sends them: 1 template (3 fields), 2
// programs (3 each), 3 clients (13 each), 1 key (11) and 1 IP (9). The key before '=' differs from
// group to group, and the expected requests show the fields are taken by their position in the
// group.
const QByteArrayList kRecords{
    "[TEMPLATES]", "1=4",         "2=Welcome",    "3=Hi %%NAME%%~|~Bye",
    "[PROGRAMS]",  "1=10",        "2=Tool",       "3=No",
    "1=11",        "2=Tool & Co", "3=Yes",        "[CLIENTS]",
    "c=20",        "c=10",        "c=Ann",        "c=ann@x.org",
    "c=1",         "c=2",         "c=Road 1",     "c=Town",
    "c=ST",        "c=123",       "c=NL",         "c=secret note",
    "c=No",        "c=21",        "c=10",         "c=Bob",
    "c=",          "c=",          "c=",           "c=",
    "c=",          "c=",          "c=",           "c=",
    "c=",          "c=Yes",       "c=22",         "c=11",
    "c=Cid",       "c=c@x.org",   "c=",           "c=",
    "c=",          "c=",          "c=",           "c=",
    "c=",          "c=",          "c=",           "[KEYS]",
    "k=30",        "k=20",        "k=10",         "k=AAAA-BBBB",
    "k=3",         "k=5",         "k=1",          "k=No",
    "k=1.2.3.4",   "k=key note",  "k=1767225600", "[IPS]",
    "i=40",        "i=30",        "i=10",         "i=20",
    "i=1.2.3.4",   "i=ann",       "i=No",         "i=Yes",
    "i=No",
};

// A restore first asks the server to delete all data, then sends each record as its own request,
// group by group.
TEST_F(BackupGui, BackupRestoreSendsDeleteAllThenEveryRecordInGroupOrder)
{
    // The default Header means the only prompts are the file dialog and the restore question.
    const QString path = backupFile({}, kRecords);
    // Every backup request is answered "yes", which the restore takes as success.
    h.server.on("backup", "yes");
    // Scripted answers are used in order: the file dialog returns path, then Yes answers the
    // restore question.
    h.prompts.openFile(path).yes();
    trigger(h.main().menus().uploadBackup);

    // 9 requests: delete-all plus 8 records. Values are percent-encoded: a space becomes %20, '%'
    // %25, '|' %7C, '&' %26 and '@' %40, while '~' stays as is. Cid's empty last field gives
    // "banned=".
    const std::vector<std::string> expected{
        withCredentials("&backup=upload&deleteAllData=deleteyes"),
        withCredentials("&backup=upload&restoreTemplate=yes&templateID=4&templateName=Welcome"
                        "&template=Hi%20%25%25NAME%25%25~%7C~Bye"),
        withCredentials("&backup=upload&restoreProgram=yes&programID=10&program=Tool&ban=No"),
        withCredentials("&backup=upload&restoreProgram=yes&programID=11&program=Tool%20%26%20Co&ban=Yes"),
        withCredentials("&backup=upload&restoreClient=yes&clientID=20&programID=10&name=Ann&email=ann%40x.org"
                        "&homephone=1&cellphone=2&address=Road%201&city=Town&state=ST&zip=123&country=NL"
                        "&notes=secret%20note&banned=No"),
        withCredentials("&backup=upload&restoreClient=yes&clientID=21&programID=10&name=Bob&email=&homephone="
                        "&cellphone=&address=&city=&state=&zip=&country=&notes=&banned=Yes"),
        withCredentials("&backup=upload&restoreClient=yes&clientID=22&programID=11&name=Cid&email=c%40x.org"
                        "&homephone=&cellphone=&address=&city=&state=&zip=&country=&notes=&banned="),
        withCredentials("&backup=upload&restoreKey=yes&keyID=30&clientID=20&programID=10&regKey=AAAA-BBBB"
                        "&used=3&useAmount=5&countAmount=1&banned=No&firstIP=1.2.3.4&notes=key%20note"
                        "&expirationDate=1767225600"),
        withCredentials(
            "&backup=upload&restoreIP=yes&ipID=40&keyID=30&programID=10&clientID=20"
            "&ipAddress=1.2.3.4&winUsername=ann&bannedIP=No&bannedWinUsername=Yes&overrideAll=No"),
    };
    // requests() lists one entry per record under either protocol, so this holds whether or not
    // records were batched.
    EXPECT_EQ(h.server.requests(), expected);
    EXPECT_EQ(h.prompts.shown().size(), 2u);
    EXPECT_EQ(h.prompts.shown()[0].text, kOpenTitleRestore);
    EXPECT_EQ(h.prompts.shown()[1].text, kRestoreQuestion);
    EXPECT_EQ(h.prompts.shown()[1].icon, Icon::Question);
    EXPECT_EQ(h.prompts.messages(),
              (std::vector<ScriptedPrompts::Message>{{"Backup was restored!", Icon::Information}}));
    // A successful restore asks for exactly one account reload.
    EXPECT_EQ(reloads, QStringList{"Restored backup file."});
    // The main window is enabled again once the restore ends.
    EXPECT_TRUE(h.main().isEnabled());
    // No temporary or copied file is left beside the backup.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"backup.ntsb"});
}

// 400 programs keep the progress dialog up long enough for a timer tick to read it mid-restore.
TEST_F(BackupGui, BackupRestoreShowsRecordsSentWithCancelButton)
{
    QByteArrayList records{"[PROGRAMS]"};
    // Three fields per program give 400 records, so 401 requests in all with delete-all.
    for (int i = 0; i < 400; ++i)
        records << "id=" + QByteArray::number(i) << "program=P" + QByteArray::number(i) << "ban=No";
    h.server.on("backup", "yes");
    h.prompts.openFile(backupFile({}, records)).yes();
    QString label;
    QString title;
    bool hasCancel = false;
    // Timers run during the requests and the progress updates; the first tick that finds the dialog with a
    // record sent reads it.
    QTimer look;
    // Interval 0 fires each time the event loop runs, which the restore lets happen while requests
    // and progress updates are under way.
    look.setInterval(0);
    QObject::connect(&look, &QTimer::timeout, [&] {
        const auto* progress = h.main().findChild<QProgressDialog*>();
        // Skips ticks before the dialog exists or while it still shows 0 sent, so the label read
        // always has a nonzero count.
        if (!progress || progress->labelText().contains(": 0 of"))
            return;
        // Stopping on the first useful tick keeps later ticks from overwriting what was read.
        look.stop();
        label = progress->labelText();
        title = progress->windowTitle();
        // The dialog's only push button is taken as its cancel button.
        const auto* cancel = progress->findChild<QPushButton*>();
        hasCancel = cancel && cancel->text() == "Cancel";
    });
    look.start();
    trigger(h.main().menus().uploadBackup);
    // The exact count depends on timing, so any count from 1 upward passes; only the wording and
    // the total of 400 are fixed.
    EXPECT_TRUE(
        QRegularExpression("^Restoring backup: [1-9][0-9]* of 400 records sent\\.$").match(label).hasMatch())
        << label.toStdString();
    EXPECT_EQ(title, "Nolt System");
    EXPECT_TRUE(hasCancel);
    EXPECT_EQ(h.server.count(), 401u);
    // Once the restore ends, the progress dialog is gone from the main window's children, not just
    // hidden.
    EXPECT_EQ(h.main().findChild<QProgressDialog*>(), nullptr);
}

// Cancel while a record is out: the progress window's stops after that request, the wait window's ends it.
TEST_F(BackupGui, BackupRestoreCancelStopsAndSaysHowMuchWasRestored)
{
    // restored is the count expected in the cancel message. inWaitWindow picks which Cancel button
    // is pressed.
    struct Case
    {
        const char* name;
        bool inWaitWindow;
        int restored;
    };
    // In batches (protocol 2) the programs go together: the progress window's Cancel lets both in, the wait
    // window's loses both.
    const bool batched = AppHarness::protocol() == 2;
    // Progress window: unbatched, the template and the held program finish, giving 2. Batched,
    // both programs finish together, giving 1 + 2 = 3. Wait window: the held request is ended, so
    // only the template counts, giving 1.
    for (const Case& c : {Case{"progress window", false, batched ? 3 : 2}, Case{"wait window", true, 1}}) {
        // Each case starts with no recorded requests, prompts or reloads.
        h.server.clear();
        h.prompts.clearRecord();
        reloads.clear();
        h.server.on("backup", "yes");                             // delete all
        h.server.queue("backup", FakeServer::Reply::text("yes")); // template
        // A held reply keeps this request unanswered until release() is called, so Cancel is
        // pressed while a record is out.
        h.server.queue("backup", FakeServer::Reply::held("yes")); // first program, held
        h.server.queue("backup", FakeServer::Reply::text("yes")); // whatever follows
        // Timers run while the console waits; this one acts once the held record has reached the server.
        QTimer press;
        // A short interval so the timer keeps firing while the console waits on the held request.
        press.setInterval(1);
        QObject::connect(&press, &QTimer::timeout, [&] {
            // Three backup requests mean delete-all, the template and the held program have all
            // reached the server.
            if (backupRequests().size() < 3)
                return;
            press.stop();
            // The wait window's Cancel ends the held request itself, so no release is needed.
            if (c.inWaitWindow) {
                h.app->waitWindow().cancelButton()->click();
                return;
            }
            auto* progress = h.main().findChild<QProgressDialog*>();
            // A failed ASSERT here returns only from the lambda. The EXPECTs after the trigger
            // still run.
            ASSERT_NE(progress, nullptr);
            // Cancel is clicked before the held reply is released. This checks that the progress
            // window's Cancel lets the request in flight finish and then stops.
            progress->findChild<QPushButton*>()->click();
            h.server.release();
        });
        press.start();
        h.prompts.openFile(backupFile({}, kRecords)).yes();
        trigger(h.main().menus().uploadBackup);

        // Delete all, the template and the held program (and its batch); nothing after it.
        EXPECT_EQ(backupRequests().size(), batched ? 4u : 3u) << c.name;
        // The total is always 8, the records in kRecords; only the restored count differs by case.
        EXPECT_EQ(h.prompts.messages(),
                  (std::vector<ScriptedPrompts::Message>{
                      {QString("The restore was cancelled: %1 of 8 records were restored.\r"
                               "The account now holds only part of the backup.")
                           .arg(c.restored),
                       Icon::Warning}}))
            << c.name;
        // A cancelled restore still asks for a reload, with its own status.
        EXPECT_EQ(reloads, QStringList{"Restore cancelled."}) << c.name;
        EXPECT_TRUE(h.main().isEnabled());
    }
}

// A backup with no record lines still clears the account and reports success.
TEST_F(BackupGui, BackupRestoreOfEmptyBackupSendsOnlyDeleteAll)
{
    h.server.on("backup", "yes");
    h.prompts.openFile(backupFile({})).yes();
    trigger(h.main().menus().uploadBackup);
    EXPECT_EQ(h.server.requests(),
              std::vector<std::string>{withCredentials("&backup=upload&deleteAllData=deleteyes")});
    EXPECT_EQ(h.prompts.messageTexts(), QStringList{"Backup was restored!"});
}

// Empty replies count as success for delete-all and for every record, so all 9 requests go out and
// the success message shows.
TEST_F(BackupGui, BackupRestoreNeedsNoAnswerText)
{
    h.server.on("backup", FakeServer::Reply::empty());
    h.prompts.openFile(backupFile({}, kRecords)).yes();
    trigger(h.main().menus().uploadBackup);
    EXPECT_EQ(backupRequests().size(), 9u);
    EXPECT_EQ(h.prompts.messages(),
              (std::vector<ScriptedPrompts::Message>{{"Backup was restored!", Icon::Information}}));
    EXPECT_EQ(reloads, QStringList{"Restored backup file."});
}

// "no" is a refusal with or without a trailing line break, and no record is sent after it.
TEST_F(BackupGui, BackupRestoreStopsWhenTheServerRefusesToDeleteTheCurrentData)
{
    for (const QByteArray& refusal : {QByteArray("no"), QByteArray("no\r\n")}) {
        h.server.clear();
        h.prompts.clearRecord();
        h.server.on("backup", refusal);
        h.prompts.openFile(backupFile({}, kRecords)).yes();
        trigger(h.main().menus().uploadBackup);
        EXPECT_EQ(h.server.requests(),
                  std::vector<std::string>{withCredentials("&backup=upload&deleteAllData=deleteyes")});
        EXPECT_EQ(h.prompts.messages(),
                  (std::vector<ScriptedPrompts::Message>{
                      {"The backup was not restored: the server refused to delete the current data.\r"
                       "Nothing was sent from the backup.",
                       Icon::Error}}));
    }
    // Neither refusal changes the account, so no reload is asked for.
    EXPECT_TRUE(reloads.isEmpty());
}

// Fields go back as the bytes the backup holds: a Latin-1 field is not turned into UTF-8 on the way.
TEST_F(BackupGui, BackupRestoreSendsFieldsByteForByte)
{
    h.server.on("backup", "yes");
    // The single high byte and the two-byte sequence each come out as one %XX escape per byte. No
    // byte is re-encoded.
    h.prompts
        .openFile(backupFile(
            {}, {"[PROGRAMS]", "1=10", "2=Caf\xE9", "3=No", "1=11", "2=\xC3\xA9t\xC3\xA9", "3=No"}))
        .yes();
    trigger(h.main().menus().uploadBackup);
    EXPECT_EQ(
        h.server.requests(),
        (std::vector<std::string>{
            withCredentials("&backup=upload&deleteAllData=deleteyes"),
            withCredentials("&backup=upload&restoreProgram=yes&programID=10&program=Caf%E9&ban=No"),
            withCredentials("&backup=upload&restoreProgram=yes&programID=11&program=%C3%A9t%C3%A9&ban=No"),
        }));
}

// An HTTP 500 on delete-all stops the restore before any record, with a message other than the
// refusal's.
TEST_F(BackupGui, BackupRestoreStopsWhenDeleteAllDoesNotReachTheServer)
{
    h.server.on("backup", FakeServer::Reply::http500());
    h.prompts.openFile(backupFile({}, kRecords)).yes();
    trigger(h.main().menus().uploadBackup);
    EXPECT_EQ(h.server.requests(),
              std::vector<std::string>{withCredentials("&backup=upload&deleteAllData=deleteyes")});
    EXPECT_EQ(h.prompts.messages(),
              (std::vector<ScriptedPrompts::Message>{
                  {"The backup was not restored: the request to delete the current data did not reach the "
                   "server.\rNothing was sent from the backup.",
                   Icon::Error}}));
    // The delete never reached the server, so no reload is asked for.
    EXPECT_TRUE(reloads.isEmpty());
}

// A lost answer to "delete all" (after every try, with protocol 2) is no refusal: the account may be empty
// already, and the restore stops and says so. Records whose every try was lost are named as unknown.
TEST_F(BackupGui, BackupRestoreWhoseAnswersAreLostSaysWhatIsNotKnown)
{
    const bool batched = AppHarness::protocol() == 2;
    // A closed connection gives no answer at all. Unbatched, delete-all is sent once; batched, it
    // is tried 4 times before giving up.
    h.server.on("backup", FakeServer::Reply::close());
    h.prompts.openFile(backupFile({}, kRecords)).yes();
    trigger(h.main().menus().uploadBackup);
    EXPECT_EQ(
        h.server.requests(),
        std::vector<std::string>(batched ? 4 : 1, withCredentials("&backup=upload&deleteAllData=deleteyes")));
    EXPECT_EQ(
        h.prompts.messages(),
        (std::vector<ScriptedPrompts::Message>{
            {"The backup was not restored: the answer to the request to delete the current data was lost.\r"
             "It is not known whether the server carried this out: the account may already be empty.\r"
             "Look at what the account holds now, then restore the backup again.",
             Icon::Error}}));
    // The account may have been emptied, so a reload is still asked for, with a status that says
    // so.
    EXPECT_EQ(reloads, QStringList{"Restore stopped: the account may be empty."});
    if (!batched)
        return;
    // Each try of each batch lost: the backup's records are not known to be stored.
    EXPECT_EQ(h.pauses, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(1000),
                                                                std::chrono::milliseconds(4000)}));
    // Second case: clear the record so the counts below cover only this restore.
    h.server.clear();
    h.prompts.clearRecord();
    reloads.clear();
    // The delete answered, everything after it lost.
    h.server.on("backup", "yes");
    h.server.queue("backup", FakeServer::Reply::close());
    h.prompts.openFile(backupFile({}, kRecords)).yes();
    trigger(h.main().menus().uploadBackup);
    // All 8 records went out and none got an answer, so all 8 are reported as not restored and as
    // unknown.
    EXPECT_EQ(h.prompts.messages(),
              (std::vector<ScriptedPrompts::Message>{
                  {"The backup was only partly restored: 8 of 8 records were not restored.\r"
                   "For 8 of them the answer was lost. It is not known whether the server carried this out.",
                   Icon::Error}}));
    EXPECT_EQ(reloads, QStringList{"Restored backup file with errors."});
}

// Each queued reply is used by the next request in turn. The last one answers every request after
// it.
TEST_F(BackupGui, BackupRestoreGoesOnPastFailedRecordsAndCountsThem)
{
    h.server.queue("backup", FakeServer::Reply::text("yes"));    // delete all
    h.server.queue("backup", FakeServer::Reply::text("exists")); // template: the server kept its own
    h.server.queue("backup", FakeServer::Reply::http500());      // first program
    h.server.queue("backup", FakeServer::Reply::close());        // second program
    h.server.queue("backup", FakeServer::Reply::text("no\n"));   // first user: refused
    h.server.queue("backup", FakeServer::Reply::empty()); // the rest: no text is needed to count as sent
    h.prompts.openFile(backupFile({}, kRecords)).yes();
    trigger(h.main().menus().uploadBackup);
    // In batches an HTTP error loses its whole batch (both programs); the users' batch, whose answer was
    // lost, is asked again, and that answer counts.
    EXPECT_EQ(backupRequests().size(), AppHarness::protocol() == 2 ? 12u : 9u);
    // "exists", the HTTP error, the lost answer and the refusal each leave a record not restored:
    // the template, both programs and Ann, which is 4 of 8.
    EXPECT_EQ(h.prompts.messages(),
              (std::vector<ScriptedPrompts::Message>{
                  {"The backup was only partly restored: 4 of 8 records were not restored.", Icon::Error}}));
    EXPECT_EQ(reloads, QStringList{"Restored backup file with errors."});
}

// One record refused among others, within one batch for protocol 2: exactly that one is not restored.
TEST_F(BackupGui, BackupRestoreCountsExactlyTheRefusedRecord)
{
    h.server.on("backup", "yes");
    h.server.queue("backup", FakeServer::Reply::text("yes")); // delete all
    h.server.queue("backup", FakeServer::Reply::text("yes")); // template
    h.server.queue("backup", FakeServer::Reply::text("yes")); // program
    h.server.queue("backup", FakeServer::Reply::text("yes")); // program
    h.server.queue("backup", FakeServer::Reply::text("yes")); // Ann
    h.server.queue("backup", FakeServer::Reply::text("no"));  // Bob
    h.server.queue("backup", FakeServer::Reply::text("yes")); // Cid, and the rest
    h.prompts.openFile(backupFile({}, kRecords)).yes();
    trigger(h.main().menus().uploadBackup);
    // 9 requests, delete-all plus 8 records, under either protocol.
    EXPECT_EQ(backupRequests().size(), 9u);
    // 6 exchanges: delete-all, then one per group (templates, programs, clients, keys, IPs).
    if (AppHarness::protocol() == 2)
        EXPECT_EQ(h.server.exchanges().size(), 6u); // delete all, then one batch per group
    EXPECT_EQ(h.prompts.messages(),
              (std::vector<ScriptedPrompts::Message>{
                  {"The backup was only partly restored: 1 of 8 records were not restored.", Icon::Error}}));
}

TEST_F(BackupGui, BackupRestoreAccountChecks)
{
    const QByteArray session = h.server.url().toUtf8();
    QByteArray bare = session;
    // bare is the session URL without its scheme, used to build URLs that differ only in form.
    bare.replace("http://", "");
    // The backup's password line holds the MD5 hex digest of the password. The typed password is
    // compared against it by digest, so case matters.
    const QByteArray digest = md5Hex("Pass").toUtf8();
    struct Case
    {
        const char* name;
        Header header;
        std::function<void(ScriptedPrompts&)> answers;
        QStringList questions; // after the open dialog
        QStringList messages;
        // A restored case sends only delete-all, because these backups hold no records, and shows
        // an Information icon. Any other outcome shows an Error icon.
        bool restored;
    };
    const Case cases[] = {
        {"same account, url without http:// and with www.",
         {.serverUrl = "http://www." + bare},
         [](ScriptedPrompts& p) { p.yes(); },
         {kRestoreQuestion},
         {"Backup was restored!"},
         true},
        {"another account on this server",
         {.account = "other@example.com", .serverUrl = bare},
         [](ScriptedPrompts&) {},
         {},
         {"This backup was not created by this account."},
         false},
        {"secure scheme is another server, no password",
         {.serverUrl = "https://" + bare},
         [](ScriptedPrompts& p) { p.yes().yes(); },
         {kOtherServer, kRestoreQuestion},
         {"Backup was restored!"},
         true},
        {"another server, answer No",
         {.serverUrl = "http://elsewhere/x?access=yes"},
         [](ScriptedPrompts& p) { p.no(); },
         {kOtherServer},
         {},
         false},
        {"another server, right password",
         {.serverUrl = "http://elsewhere/", .password = digest},
         [](ScriptedPrompts& p) { p.yes().input("Pass").yes(); },
         {kOtherServer, "Enter backup password:", kRestoreQuestion},
         {"Backup was restored!"},
         true},
        {"password compared by digest, case counts",
         {.serverUrl = "http://elsewhere/", .password = digest},
         [](ScriptedPrompts& p) { p.yes().input("pass"); },
         {kOtherServer, "Enter backup password:"},
         {"Incorrect Password."},
         false},
        {"password cancelled",
         {.serverUrl = "http://elsewhere/", .password = digest},
         [](ScriptedPrompts& p) { p.yes().cancelInput(); },
         {kOtherServer, "Enter backup password:"},
         {"Incorrect Password."},
         false},
        {"restore question answered No",
         {},
         [](ScriptedPrompts& p) { p.no(); },
         {kRestoreQuestion},
         {},
         false},
    };
    h.server.on("backup", "yes");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.server.clear();
        h.prompts.clearRecord();
        // Each case rewrites the same backup.ntsb with its own Header.
        h.prompts.openFile(backupFile(c.header));
        c.answers(h.prompts);
        trigger(h.main().menus().uploadBackup);
        QStringList questions;
        // Index 0 is the file dialog, which comes before the questions compared.
        for (size_t i = 1; i < h.prompts.shown().size(); ++i)
            questions << h.prompts.shown()[i].text;
        EXPECT_EQ(questions, c.questions);
        EXPECT_EQ(h.prompts.messageTexts(), c.messages);
        for (const auto& message : h.prompts.messages())
            EXPECT_EQ(message.icon, c.restored ? Icon::Information : Icon::Error);
        for (const Shown& shown : h.prompts.shown()) {
            if (shown.text == kOtherServer) {
                EXPECT_EQ(shown.icon, Icon::Question);
            }
        }
        // Nothing reaches the server unless the restore goes ahead.
        EXPECT_EQ(h.server.count(), c.restored ? 1u : 0u);
        // Each case must use every answer it scripted; a spare answer would mean a question was
        // not asked.
        EXPECT_TRUE(h.prompts.exhausted());
    }
}

TEST_F(BackupGui, BackupRestoreVersionQuestion)
{
    const QString question = "This backup was made with Nolt System version 0. You are running version 3.5.\r"
                             "Restoring this backup may delete data.\rRestore anyway?";
    // Answers: the file, Yes to the restore question, then No to the version warning. Index 2
    // shows the version warning comes after the restore question, and No sends nothing.
    h.prompts.openFile(backupFile({.version = QByteArray()})).yes().no();
    trigger(h.main().menus().uploadBackup);
    ASSERT_EQ(h.prompts.shown().size(), 3u);
    EXPECT_EQ(h.prompts.shown()[2].text, question);
    EXPECT_EQ(h.prompts.shown()[2].icon, Icon::Warning);
    EXPECT_EQ(h.server.count(), 0u);

    h.server.on("backup", "yes");
    h.prompts.clearRecord();
    // An older version such as 3.4 also asks. Yes to both questions restores, giving 1 request
    // since there are no records.
    h.prompts.openFile(backupFile({.version = "3.4"})).yes().yes();
    trigger(h.main().menus().uploadBackup);
    EXPECT_EQ(h.server.count(), 1u);
    EXPECT_EQ(h.prompts.messageTexts(), QStringList{"Backup was restored!"});
}

// A cancelled dialog (empty path), a missing file and an empty file all end the action with no
// message and no request.
TEST_F(BackupGui, BackupRestoreOrViewOfNothingStopsSilently)
{
    const QString empty = dir.filePath("empty.ntsb");
    writeFile(empty, {});
    for (QAction* action : {h.main().menus().uploadBackup, h.main().menus().backupViewer}) {
        // Three dialog results are scripted, one for each of the three triggers that follow.
        h.prompts.openFile(QString()).openFile(dir.filePath("absent.ntsb")).openFile(empty);
        trigger(action);
        trigger(action);
        trigger(action);
    }
    // Each action shows 3 file dialogs, so index 3 is the viewer's first and the total is 6.
    EXPECT_EQ(h.prompts.shown()[3].text, "Nolt System - View backup|Nolt System Backup (*.ntsb)|*.ntsb");
    EXPECT_EQ(h.prompts.shown().size(), 6u);
    EXPECT_TRUE(h.prompts.messages().empty());
    EXPECT_EQ(h.server.count(), 0u);
}

TEST_F(BackupGui, BackupViewerShowsRecordsWithoutIdsNotesOrExpiry)
{
    h.prompts.openFile(backupFile({}, kRecords));
    trigger(h.main().menus().backupViewer);
    const ViewBackupWindow& viewer = h.windows().viewBackup();
    const auto& ui = viewer.ui();
    ASSERT_TRUE(viewer.isVisible());
    // The main window stays disabled while the viewer is open.
    EXPECT_FALSE(h.main().isEnabled());
    EXPECT_EQ(ui.creator->text(), "author@example.com");
    EXPECT_EQ(ui.date->text(), "12/01/26");
    EXPECT_EQ(ui.version->text(), "3.5");
    // Reads every visible column of each top-level row as text.
    const auto rows = [](QTreeWidget* list) {
        std::vector<QStringList> result;
        for (int r = 0; r < list->topLevelItemCount(); ++r) {
            QStringList row;
            for (int c = 0; c < list->columnCount(); ++c)
                row << list->topLevelItem(r)->text(c);
            result.push_back(row);
        }
        return result;
    };
    // Template text is shown raw, with no decoding of its marker sequences.
    EXPECT_EQ(rows(ui.templates), (std::vector<QStringList>{{"Welcome", "Hi %%NAME%%~|~Bye"}}));
    EXPECT_EQ(rows(ui.programs), (std::vector<QStringList>{{"Tool", "No"}, {"Tool & Co", "Yes"}}));
    // Ten columns per user: the ids and the notes from the backup are not shown.
    EXPECT_EQ(rows(ui.users)[0],
              (QStringList{"Ann", "ann@x.org", "1", "2", "Road 1", "Town", "ST", "123", "NL", "No"}));
    EXPECT_EQ(rows(ui.users).size(), 3u);
    // Keys are shown without their ids, notes or expiry value.
    EXPECT_EQ(rows(ui.keys), (std::vector<QStringList>{{"AAAA-BBBB", "3", "5", "1", "No", "1.2.3.4"}}));
    EXPECT_EQ(rows(ui.ips), (std::vector<QStringList>{{"1.2.3.4", "ann", "No", "Yes", "No"}}));
    EXPECT_EQ(h.server.count(), 0u);
    EXPECT_TRUE(h.prompts.messages().empty());

    // The Close button hides the viewer and enables the main window again.
    QTest::mouseClick(ui.close, Qt::LeftButton);
    EXPECT_FALSE(viewer.isVisible());
    EXPECT_TRUE(h.main().isEnabled());
    // The lists keep their rows after the viewer closes.
    EXPECT_EQ(ui.programs->topLevelItemCount(), 2);

    // A second view empties the lists before filling them; the close box acts as Close.
    EXPECT_EQ(ui.tabs->currentIndex(), 0);
    h.prompts.openFile(backupFile({}, kRecords));
    trigger(h.main().menus().backupViewer);
    // Still 2 rows after a second view, which shows the lists were emptied before being filled
    // again.
    EXPECT_EQ(ui.programs->topLevelItemCount(), 2);
    ui.tabs->setCurrentIndex(3);
    // Closing the window directly behaves like the Close button.
    h.windows().viewBackup().close();
    EXPECT_FALSE(viewer.isVisible());
    EXPECT_TRUE(h.main().isEnabled());

    // The tab last shown stays shown.
    h.prompts.openFile(backupFile({}, kRecords));
    trigger(h.main().menus().backupViewer);
    EXPECT_EQ(ui.tabs->currentIndex(), 3);
    h.windows().rules().hide(h.windows().viewBackup());
}

// Unlike a restore, the viewer asks before showing another account's backup rather than refusing
// it. It then checks the password and the version, and it never contacts the server.
TEST_F(BackupGui, BackupViewerChecksAccountPasswordAndVersion)
{
    const QString otherAccount = "This backup was not created by this account.\rView anyway?";
    const QString versionQuestion =
        "This backup was made with Nolt System version 3.4. You are running version "
        "3.5.\rThe data viewed may be displayed incorrectly.\rView anyway?";
    const ViewBackupWindow& viewer = h.windows().viewBackup();

    h.prompts.openFile(backupFile({.account = "other@example.com"}, kRecords)).no();
    trigger(h.main().menus().backupViewer);
    ASSERT_EQ(h.prompts.shown().size(), 2u);
    EXPECT_EQ(h.prompts.shown()[1].text, otherAccount);
    EXPECT_EQ(h.prompts.shown()[1].icon, Icon::Question);
    EXPECT_FALSE(viewer.isVisible());

    h.prompts.clearRecord();
    // Yes opens the viewer's password prompt. "PASS" differs in case from "Pass", so the digests
    // differ.
    h.prompts
        .openFile(backupFile({.account = "other@example.com", .password = md5Hex("Pass").toUtf8()}, kRecords))
        .yes()
        .input("PASS");
    trigger(h.main().menus().backupViewer);
    EXPECT_EQ(h.prompts.messages(),
              (std::vector<ScriptedPrompts::Message>{{"Incorrect Password.", Icon::Error}}));
    EXPECT_FALSE(viewer.isVisible());

    h.prompts.clearRecord();
    // Same account, older version: No to the warning leaves the viewer closed and the main window
    // enabled.
    h.prompts.openFile(backupFile({.version = "3.4"}, kRecords)).no();
    trigger(h.main().menus().backupViewer);
    ASSERT_EQ(h.prompts.shown().size(), 2u);
    EXPECT_EQ(h.prompts.shown()[1].text, versionQuestion);
    EXPECT_EQ(h.prompts.shown()[1].icon, Icon::Warning);
    EXPECT_FALSE(viewer.isVisible());
    EXPECT_TRUE(h.main().isEnabled());

    h.prompts.clearRecord();
    // The right password opens the viewer and shows the backup's own creator.
    h.prompts
        .openFile(backupFile({.account = "other@example.com", .password = md5Hex("Pass").toUtf8()}, kRecords))
        .yes()
        .input("Pass");
    trigger(h.main().menus().backupViewer);
    EXPECT_TRUE(viewer.isVisible());
    EXPECT_EQ(viewer.ui().creator->text(), "other@example.com");
    h.windows().rules().hide(h.windows().viewBackup());
    EXPECT_EQ(h.server.count(), 0u);
}

TEST_F(BackupGui, BackupDownloadNamesFileAndSendsRequest)
{
    struct Case
    {
        QString typed;
        QString saved;
        QString password;
        std::string backuppassword;
    };
    // A name with no extension gets ".ntsb". ".NTSB" is not matched, so ".ntsb" is still appended.
    // An existing ".ntsb" is kept. The password is percent-encoded: a space becomes %20, '&' %26
    // and '=' %3D.
    const Case cases[] = {
        {"plain", "plain.ntsb", "", ""},
        {"upper.NTSB", "upper.NTSB.ntsb", "p w&x=1", "p%20w%26x%3D1"},
        {"done.ntsb", "done.ntsb", "Secret", "Secret"},
    };
    // The reply is written to the file exactly as received, trailing line break included.
    h.server.on("backup", "QkFDS1VQ\r\n");
    for (const Case& c : cases) {
        h.server.clear();
        h.prompts.clearRecord();
        h.prompts.saveFile(dir.filePath(c.typed));
        // Cancelling the first password prompt downloads without a password, giving an empty
        // backuppassword. A set password must be typed twice.
        if (c.password.isEmpty())
            h.prompts.cancelInput();
        else
            h.prompts.input(c.password).input(c.password);
        trigger(h.main().menus().downloadBackup);
        EXPECT_EQ(h.server.requests(),
                  std::vector<std::string>{
                      withCredentials("&backup=download&version=3.5&backuppassword=" + c.backuppassword)});
        EXPECT_EQ(readFile(dir.filePath(c.saved)), "QkFDS1VQ\r\n");
        // The saved file is not readable by group or others.
        EXPECT_EQ(QFile::permissions(dir.filePath(c.saved)) & (QFile::ReadGroup | QFile::ReadOther), 0);
        EXPECT_EQ(h.prompts.shown()[0].text, "Nolt System - Save backup|Nolt System Backup (*.ntsb)|*.ntsb");
        EXPECT_EQ(h.prompts.shown()[1].text, "Enter a password to protect the backup: (optional)");
        if (!c.password.isEmpty()) {
            EXPECT_EQ(h.prompts.shown()[2].text, "Enter the backup password again:");
        }
        EXPECT_EQ(h.prompts.messages(),
                  (std::vector<ScriptedPrompts::Message>{{"Backup downloaded.", Icon::Information}}));
    }
    // One file per case, so nothing else was written.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);

    h.server.clear();
    // Cancelling the save dialog sends no request.
    h.prompts.saveFile(QString());
    trigger(h.main().menus().downloadBackup);
    EXPECT_EQ(h.server.count(), 0u);
}

// The name the dialog checked had no extension; the one written does, and may already exist.
TEST_F(BackupGui, BackupDownloadAsksBeforeReplacingAFileTheDialogNeverSaw)
{
    const QString existing = dir.filePath("mine.ntsb");
    writeFile(existing, "old backup");
    h.server.on("backup", "QkFDS1VQ\r\n");
    // The dialog returns "mine", but "mine.ntsb" is the file written, so the app asks itself. No
    // keeps the old file and sends nothing.
    h.prompts.saveFile(dir.filePath("mine")).no();
    trigger(h.main().menus().downloadBackup);
    EXPECT_EQ(h.server.count(), 0u);
    EXPECT_EQ(readFile(existing), "old backup");
    ASSERT_EQ(h.prompts.shown().size(), 2u);
    EXPECT_EQ(h.prompts.shown()[1].text, "mine.ntsb already exists.\rDo you want to replace it?");
    EXPECT_EQ(h.prompts.shown()[1].icon, Icon::Warning);
    // No is the default answer to the replace question.
    EXPECT_FALSE(h.prompts.shown()[1].defaultYes);

    h.prompts.clearRecord();
    // Yes replaces the file, and the cancelled password prompt downloads without a password.
    h.prompts.saveFile(dir.filePath("mine")).yes().cancelInput();
    trigger(h.main().menus().downloadBackup);
    EXPECT_EQ(readFile(existing), "QkFDS1VQ\r\n");
    EXPECT_EQ(h.prompts.messageTexts(), QStringList{"Backup downloaded."});
}

TEST_F(BackupGui, BackupDownloadPasswordMustBeTypedTheSameTwice)
{
    // A different second entry and a cancelled second prompt are both a mismatch.
    for (const auto& second : {std::optional<QString>("Secert"), std::optional<QString>()}) {
        h.prompts.clearRecord();
        h.prompts.saveFile(dir.filePath("b.ntsb")).input("Secret");
        if (second)
            h.prompts.input(*second);
        else
            h.prompts.cancelInput();
        trigger(h.main().menus().downloadBackup);
        EXPECT_EQ(h.server.count(), 0u);
        EXPECT_EQ(h.prompts.messages(),
                  (std::vector<ScriptedPrompts::Message>{
                      {"The passwords do not match. The backup was not downloaded.", Icon::Error}}));
    }
    // No file is created when the passwords do not match.
    EXPECT_FALSE(QFile::exists(dir.filePath("b.ntsb")));
}

TEST_F(BackupGui, BackupDownloadFailureKeepsExistingFileAndSaysSo)
{
    const QString existing = dir.filePath("old.ntsb");
    const QString fresh = dir.filePath("new.ntsb");
    writeFile(existing, "old backup");
    // Each reply counts as a failed download: HTTP error, empty body, closed connection, "no" with
    // or without a line break, a login error, a body that starts with HTML, and one that starts
    // with a line break.
    for (const auto& reply : {FakeServer::Reply::http500(), FakeServer::Reply::empty(),
                              FakeServer::Reply::close(), FakeServer::Reply::text("no"),
                              FakeServer::Reply::text("no\n"), FakeServer::Reply::text("Invalid login."),
                              FakeServer::Reply::text("<html>Error</html>\r\nQkFD\r\n"),
                              FakeServer::Reply::text("\r\nQkFDS1VQ\r\n")}) {
        h.prompts.clearRecord();
        h.server.on("backup", reply);
        // Each reply is tried against an existing target and a new one, with no password.
        h.prompts.saveFile(existing).cancelInput().saveFile(fresh).cancelInput();
        trigger(h.main().menus().downloadBackup);
        trigger(h.main().menus().downloadBackup);
        // A failed download leaves an existing file untouched and creates no new one.
        EXPECT_EQ(readFile(existing), "old backup");
        EXPECT_FALSE(QFile::exists(fresh));
        ASSERT_EQ(h.prompts.messages().size(), 2u);
        for (const auto& message : h.prompts.messages()) {
            EXPECT_TRUE(message.text.startsWith("The backup could not be downloaded.\r"))
                << message.text.toStdString();
            EXPECT_EQ(message.icon, Icon::Error);
        }
    }
    // Only the original file remains, so no partial or temporary file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"old.ntsb"});
}

} // namespace
} // namespace nolt::test

namespace nolt::test {
namespace {

TEST_F(BackupGui, BackupViewerExportsEachTabWithEveryFieldAndSendsNothing)
{
    h.prompts.openFile(backupFile({}, kRecords));
    trigger(h.main().menus().backupViewer);
    const auto& ui = h.windows().viewBackup().ui();
    ASSERT_TRUE(h.windows().viewBackup().isVisible());

    struct Case
    {
        QWidget* tab;
        QString title;
        QByteArray file;
    };
    // Exports write a header row of field names and CRLF row ends, and keep the ids, notes and
    // expiry that the lists leave out. The "~|~" in the template becomes a line break, so that
    // field is quoted, while "Tool & Co" and "Road 1" are not.
    const Case cases[] = {
        {ui.programs, "Export Programs", "programID,program,ban\r\n10,Tool,No\r\n11,Tool & Co,Yes\r\n"},
        {ui.templates, "Export Email Templates",
         "templateID,templateName,template\r\n4,Welcome,\"Hi %%NAME%%\nBye\"\r\n"},
        {ui.users, "Export Users",
         "clientID,programID,name,email,homephone,cellphone,address,city,state,zip,country,notes,banned\r\n"
         "20,10,Ann,ann@x.org,1,2,Road 1,Town,ST,123,NL,secret note,No\r\n"
         "21,10,Bob,,,,,,,,,,Yes\r\n"
         "22,11,Cid,c@x.org,,,,,,,,,\r\n"},
        {ui.keys, "Export Keys",
         "keyID,clientID,programID,regKey,used,useAmount,countAmount,banned,firstIP,notes,expirationDate\r\n"
         "30,20,10,AAAA-BBBB,3,5,1,No,1.2.3.4,key note,1767225600\r\n"},
        {ui.ips, "Export IPs",
         "ipID,keyID,programID,clientID,ipAddress,winUsername,bannedIP,bannedWinUsername,overrideAll\r\n"
         "40,30,10,20,1.2.3.4,ann,No,Yes,No\r\n"},
    };
    for (const Case& c : cases) {
        // The export button acts on the current tab, so each case selects its tab first.
        ui.tabs->setCurrentWidget(c.tab);
        const QString path = dir.filePath(c.title + ".csv");
        h.prompts.saveFile(path);
        QTest::mouseClick(ui.exportTab, Qt::LeftButton);
        // Each tab's export uses its own dialog title with a CSV filter.
        EXPECT_EQ(h.prompts.shown().back().text, c.title + "|CSV Files (*.csv)|*.csv");
        EXPECT_EQ(readFile(path), c.file) << c.title.toStdString();
    }
    // The status reflects the last export, the IPs tab with one record, so "record" is singular.
    EXPECT_EQ(h.main().status(), "Exported 1 record from the backup.");

    // The byte-order mark is the author's choice, made once in the "Data" menu.
    h.main().menus().byteOrderMark->setChecked(true);
    ui.tabs->setCurrentWidget(ui.programs);
    h.prompts.saveFile(dir.filePath("bom.csv"));
    QTest::mouseClick(ui.exportTab, Qt::LeftButton);
    EXPECT_TRUE(readFile(dir.filePath("bom.csv"))
                    .startsWith("\xEF\xBB\xBF"
                                "programID,"));

    // Cancelling the save dialog writes nothing.
    h.prompts.saveFile(QString());
    QTest::mouseClick(ui.exportTab, Qt::LeftButton);
    EXPECT_TRUE(h.prompts.messages().empty());
    EXPECT_EQ(h.server.count(), 0u);
}

} // namespace
} // namespace nolt::test
