/*
 * Tests the CSV export and import of a program's users and keys through the main window's menu
 * actions. Each test scripts the fake server's answers per command (on gives a command's answer,
 * queue lines up answers to its later requests, in order), answers the file dialogs and questions
 * through h.prompts, triggers an action, then compares the recorded request targets, the written
 * file, the status text and the import's results window. Tests branch on AppHarness::protocol():
 * with 2, reads and writes go in batches and lost answers are asked again. DataBatchTest runs only
 * with protocol 2, with the import's commands advertised as batchable.
 */
#include "app_harness.h"

#include "catalogue/program_frame.h"
#include "data/data_controller.h"
#include "data/import_results_window.h"
#include "ui/run_progress.h"
#include "ui/wait_window.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace nolt::test {
namespace {

using Targets = std::vector<std::string>;

// Concatenation of target lists; a is taken by value, so the caller's list is left as it was.
Targets operator+(Targets a, const Targets& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
using Reply = FakeServer::Reply;

// The file dialogs' prompts are recorded as their title followed by this filter text.
const QString kFilter = QStringLiteral("|CSV Files (*.csv)|*.csv");

// Returns an empty array when the file cannot be opened, so a missing file compares unequal to any
// non-empty expected content.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The server records each target with the harness's credentials appended, so expected targets go
// through this helper.
std::string sent(const std::string& request)
{
    return request + AppHarness::credentials();
}

// A getClients answer for programID 7 with ban=No; each name is followed by an empty email line,
// and a name counts only when its email line follows, as the cut-answer test shows.
QByteArray clients(const QByteArrayList& names)
{
    QByteArray body = "yes\n[PROGRAM]\nban=No\nprogramID=7\n[CLIENTS]\n";
    for (const QByteArray& name : names)
        body += "name=" + name + "\nemail=\n";
    return body;
}

// A "getClientData" answer: the user's fields in the answer's order, then nine values per key.
QByteArray record(int clientId, const QByteArrayList& fields, const QList<QByteArrayList>& keys = {})
{
    // Field i takes the i-th name, so fields may hold at most these eleven; shorter lists such as
    // {"Ann"} give records with only the first fields. In these tests a hasNotes of Yes is what
    // makes the export send getClientNotes.
    static const char* const kNames[] = {"name",  "email", "homephone", "cellphone", "address", "city",
                                         "state", "zip",   "country",   "hasNotes",  "banned"};
    QByteArray body = "yes\n[CLIENTINFO]\nclientID=" + QByteArray::number(clientId) + "\nprogramID=7\n";
    for (qsizetype i = 0; i < fields.size(); ++i)
        body += QByteArray(kNames[i]) + "=" + fields[i] + "\n";
    // Key values follow the [KEYS] line as k= lines, nine per key; in these tests the seventh
    // value decides whether getKeyNotes is sent for that key.
    body += "[KEYS]\n";
    for (const QByteArrayList& key : keys)
        for (const QByteArray& value : key)
            body += "k=" + value + "\n";
    return body;
}

// Fixture: a logged-in harness with two programs listed and Tool selected, and a temporary
// directory for the CSV files.
class DataTest : public ::testing::Test
{
protected:
    AppHarness h;
    QTemporaryDir dir;

    void SetUp() override
    {
        h.loggedIn();
        QComboBox& programs = *h.main().programFrame().ui().programs;
        // Blocking the combo box's signals lets the test fill it and pick Tool without any change
        // signal reaching the application.
        const QSignalBlocker blocker(programs);
        programs.addItems({QStringLiteral("Tool"), QStringLiteral("Other")});
        programs.setCurrentIndex(0);
    }
    void TearDown() override
    {
        // Every scripted answer must have been used; discardUnused then drops the rest so nothing
        // carries into the next test.
        EXPECT_TRUE(h.prompts.exhausted()) << "unused scripted answers";
        h.prompts.discardUnused();
    }

    DataController& data() const { return h.app->data(); }

    // Presses the wait window's Cancel once the server has had count requests of the command, whose answer
    // the test holds, and lets that answer go.
    void cancelInTheWaitAt(QTimer& press, const QString& command, std::size_t count)
    {
        // Polls every millisecond; the timer fires during trigger(), which returns only once the
        // run has ended, so the check sees requests as the run sends them.
        press.setInterval(1);
        QObject::connect(&press, &QTimer::timeout, [this, &press, command, count] {
            if (h.server.requestsOf(command).size() < count)
                return;
            // Stopping first keeps it to one press; release after the click hands back the held
            // answer only once Cancel has been pressed.
            press.stop();
            h.app->waitWindow().cancelButton()->click();
            h.server.release();
        });
        press.start();
    }
    const MainWindow::Menus& menus() const { return h.main().menus(); }

    // Three users with nothing but a name.
    void scriptThreePlainUsers()
    {
        // A's record answers first and B's and C's are queued after it, each with empty contact
        // fields and both flags No.
        h.server.on("getClients", clients({"A", "B", "C"}));
        h.server.on("getClientData", record(1, {"A", "", "", "", "", "", "", "", "", "No", "No"}));
        h.server.queue("getClientData",
                       Reply::text(record(2, {"B", "", "", "", "", "", "", "", "", "No", "No"})));
        h.server.queue("getClientData",
                       Reply::text(record(3, {"C", "", "", "", "", "", "", "", "", "No", "No"})));
    }
};

// Every kind of value that spreadsheets and CSV readers trip over, as the server sends it.
void scriptAwkwardProgram(FakeServer& server)
{
    // The first name holds a comma and quotes, which a CSV cell must quote.
    server.on("getClients", clients({"O'Neil, \"Ann\"", "Bob", "\xD0\x81\xD0\xB6"}));
    // The first record has values beginning with =, +, - and @, non-ASCII text, a literal ~|~ in
    // the zip and a tab in the country, and two keys whose seventh values, Yes and No, let only
    // KEY-1 ask for its notes.
    server.on("getClientData",
              Reply::text(record(1,
                                 {"O'Neil, \"Ann\"", "=HYPERLINK(\"x\")", "+1 555 0100", "-5", "@home",
                                  "\xE6\x9D\xB1\xE4\xBA\xAC", "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1",
                                  "~|~", "tab\tinside", "Yes", "Yes"},
                                 {{"KEY-1", "Yes", "3", "12", "No", "10.0.0.1", "Yes", "1767225600", "No"},
                                  {"KEY-2", "No", "Unlimited", "0", "Yes", "", "No", "0", "No"}})));
    server.queue("getClientData",
                 Reply::text(record(2, {"Bob", "", "", "", "", "", "", "", "", "No", "No"})));
    // The third user's key name begins with an apostrophe.
    server.queue("getClientData",
                 Reply::text(record(3, {"\xD0\x81\xD0\xB6", "", "", "", "", "", "", "", "", "No", "No"},
                                    {{"'quoted key", "No", "Unlimited", "0", "No", "", "No", "0", "No"}})));
    // The client notes hold a ~|~ and a quoted word; the key notes begin with '='.
    server.on("getClientNotes", "line one~|~line two, \"quoted\"\n");
    server.on("getKeyNotes", "=cmd|' /C calc'!A0\n");
}

// CRLF line ends, quotes doubled inside quoted cells, an apostrophe before any value beginning
// with =, +, -, @ or an apostrophe, and ~|~ turned into a line break only in notes, not in the
// zip. Each key is a row repeating its user's fields; a user without keys is one row with empty
// key cells. Neither hasNotes nor a key's seventh or ninth value has a column.
const QByteArray kAwkwardFile =
    "name,email,homephone,cellphone,address,city,state,zip,country,banned,notes,regKey,used,useAmount,"
    "countAmount,keyBanned,firstIP,expirationDate,keyNotes\r\n"
    "\"O'Neil, \"\"Ann\"\"\",\"'=HYPERLINK(\"\"x\"\")\",'+1 555 0100,'-5,'@home,\xE6\x9D\xB1\xE4\xBA\xAC,"
    "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1,~|~,tab\tinside,Yes,\"line one\nline two, \"\"quoted\"\"\","
    "KEY-1,Yes,3,12,No,10.0.0.1,1767225600,'=cmd|' /C calc'!A0\r\n"
    "\"O'Neil, \"\"Ann\"\"\",\"'=HYPERLINK(\"\"x\"\")\",'+1 555 0100,'-5,'@home,\xE6\x9D\xB1\xE4\xBA\xAC,"
    "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1,~|~,tab\tinside,Yes,\"line one\nline two, \"\"quoted\"\"\","
    "KEY-2,No,Unlimited,0,Yes,,0,\r\n"
    "Bob,,,,,,,,,No,,,,,,,,,\r\n"
    "\xD0\x81\xD0\xB6,,,,,,,,,No,,''quoted key,No,Unlimited,0,No,,0,\r\n";

TEST_F(DataTest, ExportReadsEachUserAndOnlyTheNotesThatExistAndWritesOneRowPerKey)
{
    scriptAwkwardProgram(h.server);
    const QString path = dir.filePath("tool.csv");
    h.prompts.saveFile(path);
    menus().exportUsers->trigger();

    // The name's apostrophe, comma, space and quotes are percent-encoded in the target.
    const std::string ann = sent("&getClientData=yes&client=O%27Neil%2C%20%22Ann%22&program=Tool");
    const std::string bob = sent("&getClientData=yes&client=Bob&program=Tool");
    const std::string third = sent("&getClientData=yes&client=%D0%81%D0%B6&program=Tool");
    const std::string userNotes = sent("&getClientNotes=yes&programID=7&clientID=1");
    // Only the first user's record says it has notes and only KEY-1 says it has key notes, so
    // these are the only two notes requests.
    const std::string keyNotes = sent("&getKeyNotes=yes&programID=7&clientID=1&key=KEY-1");
    // In a batch: the records, then the notes they say exist, each alone (no server takes them in batches);
    // else each user's record and notes in turn.
    if (AppHarness::protocol() == 2) {
        EXPECT_EQ(h.server.requests(),
                  (Targets{sent("&getClients=yes&program=Tool"), ann, bob, third, userNotes, keyNotes}));
        // Four exchanges: the list, one batch with the three records, then each notes request
        // alone.
        EXPECT_EQ(h.server.exchanges().size(), 4u);
    } else {
        EXPECT_EQ(h.server.requests(),
                  (Targets{sent("&getClients=yes&program=Tool"), ann, userNotes, keyNotes, bob, third}));
    }
    EXPECT_EQ(h.prompts.shown().front().text, "Export Users and Keys" + kFilter);
    EXPECT_TRUE(h.prompts.messages().empty()) << h.prompts.messageTexts().join('|').toStdString();
    EXPECT_EQ(readFile(path), kAwkwardFile);
    // Two keys of the first user and one of the third make three.
    EXPECT_EQ(h.main().status(), "Exported 3 users and 3 keys.");
    // The progress object is gone once the run ends.
    EXPECT_EQ(data().progress(), nullptr);

    // The file for the check by an independent CSV reader (tests/data_csv_check.py).
    const QByteArray sample = qgetenv("NOLT_CSV_SAMPLE_OUT");
    // A second export is written only when the variable names an output path, with the
    // byte-order-mark option on; the server is scripted again because the first export used up the
    // queued records.
    if (!sample.isEmpty()) {
        menus().byteOrderMark->setChecked(true);
        scriptAwkwardProgram(h.server);
        h.prompts.saveFile(QString::fromLocal8Bit(sample));
        menus().exportUsers->trigger();
        // The file is the same bytes behind a three-byte prefix.
        EXPECT_EQ(readFile(QString::fromLocal8Bit(sample)), "\xEF\xBB\xBF" + kAwkwardFile);
    }
}

TEST_F(DataTest, ExportThatIsCancelledOrFailsWritesNothing)
{
    const QString path = dir.filePath("never.csv");

    // Cancel pressed while the first user is being read: no further request, no file. Read in batches,
    // the first batch holds all three.
    scriptThreePlainUsers();
    // Pressing the progress dialog's button once the first user is done cancels the run.
    QObject::connect(&data(), &DataController::runProgressed, [&](int done, int) {
        if (done == 1)
            data().progress()->dialog().findChild<QPushButton*>()->click();
    });
    h.prompts.saveFile(path);
    menus().exportUsers->trigger();
    // With protocol 2 the first batch already asked for all three records, so the expected list
    // grows by B and C.
    Targets read{sent("&getClients=yes&program=Tool"), sent("&getClientData=yes&client=A&program=Tool")};
    if (AppHarness::protocol() == 2)
        read = read + Targets{sent("&getClientData=yes&client=B&program=Tool"),
                              sent("&getClientData=yes&client=C&program=Tool")};
    EXPECT_EQ(h.server.requests(), read);
    EXPECT_EQ(h.main().status(), "Export cancelled.");
    EXPECT_FALSE(QFile::exists(path));
    // Disconnects the handler so the next export is not cancelled.
    QObject::disconnect(&data(), &DataController::runProgressed, nullptr, nullptr);

    // A user whose record does not arrive stops the export.
    h.server.clear();
    h.server.on("getClients", clients({"A", "B"}));
    h.server.on("getClientData", record(1, {"A", "", "", "", "", "", "", "", "", "No", "No"}));
    // B's record gets an empty reply; the export stops with a message naming B and writes no file.
    h.server.queue("getClientData", Reply::empty());
    h.prompts.saveFile(path);
    menus().exportUsers->trigger();
    EXPECT_EQ(h.prompts.messageTexts(),
              QStringList{"Error while getting user info for: B\rNothing was exported."});
    EXPECT_FALSE(QFile::exists(path));

    // No program selected: nothing is asked or sent.
    h.server.clear();
    h.prompts.clearRecord();
    // Index -1 leaves no program selected; both actions only explain.
    h.main().programFrame().ui().programs->setCurrentIndex(-1);
    menus().exportUsers->trigger();
    menus().importUsers->trigger();
    EXPECT_EQ(h.prompts.messageTexts(),
              (QStringList{"Please select a program to export.", "Please select a program to import into."}));
    EXPECT_EQ(h.server.count(), 0u);
}

// An answer cut after a name, before its address: only the whole pairs are users the export reads.
TEST_F(DataTest, ExportLeavesOutALastNameThatCameWithoutItsAddress)
{
    // The appended "name=C" has no email line after it, so C is dropped.
    h.server.on("getClients", clients({"A", "B"}) + "name=C\n");
    h.server.on("getClientData", record(1, {"A", "", "", "", "", "", "", "", "", "No", "No"}));
    h.server.queue("getClientData",
                   Reply::text(record(2, {"B", "", "", "", "", "", "", "", "", "No", "No"})));
    const QString path = dir.filePath("cut.csv");
    h.prompts.saveFile(path);
    menus().exportUsers->trigger();

    EXPECT_EQ(h.server.requests(),
              (Targets{sent("&getClients=yes&program=Tool"), sent("&getClientData=yes&client=A&program=Tool"),
                       sent("&getClientData=yes&client=B&program=Tool")}));
    EXPECT_TRUE(h.prompts.messages().empty()) << h.prompts.messageTexts().join('|').toStdString();
    // Two users and no keys.
    EXPECT_EQ(h.main().status(), "Exported 2 users and 0 keys.");
}

TEST_F(DataTest, ImportMapsColumnsPreviewsAndSendsOnlySoundUsersWhole)
{
    // 9000 bytes of name, over the 8,192-byte limit the refusal message names.
    const QByteArray longName(9000, 'E');
    const QString path = dir.filePath("in.csv");
    writeFile(path, "Name,E-mail,Phone,Licence,banned,useAmount,keyNotes,Comment\r\n"
                    "Ann,ann@example.com,555 1234,KEY-1,No,3,,first\r\n"
                    // A line break inside a cell: the lines after it count one more.
                    "Ann,ann@example.com,555 1234,KEY-2,No,,\"two\nlines\",\r\n"
                    "Bob,,,,,,,\r\n"
                    "Cy,,,KEY-3,,0,,\r\n"
                    "Cy,,,KEY-4,,,,\r\n"
                    "Dee,,,KEY-1X,,,,\r\n"
                    "short,row\r\n" +
                        longName + ",,,,,,,\r\n");
    // addClient answers yes for Ann, exists for Bob and yes for Dee; getClientData gives Ann
    // clientID 5 and Dee 6; addKey answers yes, yes, then exists for KEY-1X.
    h.server.on("addClient", "yes");
    h.server.queue("addClient", Reply::text("exists"));
    h.server.queue("addClient", Reply::text("yes"));
    h.server.on("getClientData", record(5, {"Ann"}));
    h.server.queue("getClientData", Reply::text(record(6, {"Dee"})));
    h.server.on("addKey", "yes");
    h.server.queue("addKey", Reply::text("yes"));
    h.server.queue("addKey", Reply::text("exists"));
    for (const char* command : {"saveClient", "saveKey", "saveKeyNotes", "deleteClient"})
        h.server.on(command, "yes");
    h.server.on("getClients", clients({"Ann", "Bob"}));

    // Answers in order: the file to open, homephone for "Phone", regKey for "Licence", (None) for
    // "Comment", and yes to the preview. Name, E-mail, banned, useAmount and keyNotes are matched
    // without a question.
    h.prompts.openFile(path).choose("homephone").choose("regKey").choose("(None)").yes();
    menus().importUsers->trigger();

    QStringList asked;
    for (const auto& shown : h.prompts.shown())
        asked << (shown.kind == ScriptedPrompts::Kind::Choose ? shown.text.section('|', 0, 0) : shown.text);
    EXPECT_EQ(
        asked,
        (QStringList{"Import Users and Keys" + kFilter,
                     "Which field does the column \"Phone\" hold?\rIts first values: 555 1234",
                     "Which field does the column \"Licence\" hold?\rIts first values: KEY-1, KEY-2, KEY-3",
                     "Which field does the column \"Comment\" hold?\rIts first values: first",
                     "Import 3 users with 3 keys from 8 rows into the program \"Tool\"?\r"
                     "4 rows are refused and will not be imported.\r\r"
                     "First rows:\r"
                     "Line 2: Ann, ann@example.com, KEY-1\r"
                     "Line 3: Ann, ann@example.com, KEY-2\r"
                     "Line 5: Bob\r"
                     "Line 8: Dee, KEY-1X"}));
    // Ann gets saveClient because she has contact fields, and saveKey only for KEY-1, which has a
    // useAmount; KEY-2's two-line note goes as saveKeyNotes with the line break as ~|~. Bob's
    // "exists" ends his row. Dee, with only a name and a key, gets no saveClient. The list is read
    // again last.
    EXPECT_EQ(
        h.server.requests(),
        (Targets{sent("&addClient=yes&program=Tool&newName=Ann"),
                 sent("&getClientData=yes&client=Ann&program=Tool"),
                 sent("&saveClient=yes&program=Tool&clientID=5&newName=Ann&newEmail=ann%40example.com"
                      "&newHomePhone=555%201234&newCellPhone=&newAddress=&newCity=&newState=&newZip="
                      "&newCountry=&newBanned=No"),
                 sent("&addKey=yes&key=KEY-1&program=Tool&client=Ann"),
                 sent("&saveKey=yes&newExpirationDate=0&newUseAmount=3&newBanned=No&programID=7&clientID=5"
                      "&key=KEY-1"),
                 sent("&addKey=yes&key=KEY-2&program=Tool&client=Ann"),
                 sent("&saveKeyNotes=yes&newNotes=two~%7C~lines&programID=7&clientID=5&key=KEY-2"),
                 sent("&addClient=yes&program=Tool&newName=Bob"),
                 sent("&addClient=yes&program=Tool&newName=Dee"),
                 sent("&getClientData=yes&client=Dee&program=Tool"),
                 sent("&addKey=yes&key=KEY-1X&program=Tool&client=Dee"),
                 // Dee's key belongs to another user: Dee goes again rather than stay half-imported.
                 sent("&deleteClient=yes&client=Dee&program=Tool"), sent("&getClients=yes&program=Tool")}));

    // Added counts Ann's two rows, existing Bob's, refused Cy's two, Dee's, the short row and the
    // long one.
    const QString summary = "Import finished. Rows added: 2, already existing: 1, refused: 5.";
    EXPECT_EQ(h.prompts.messages(), (std::vector<ScriptedPrompts::Message>{{summary, Icon::Warning}}));
    const auto& results = data().resultsWindow().ui();
    ASSERT_TRUE(data().resultsWindow().isVisible());
    EXPECT_EQ(results.summary->text(), summary);
    // Rows as "line|name|key|result", so a difference reads plainly.
    std::vector<std::string> rows;
    for (int r = 0; r < results.rows->topLevelItemCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < 4; ++c)
            cells << results.rows->topLevelItem(r)->text(c);
        rows.push_back(cells.join('|').toStdString());
    }
    const std::string tooLong = "10|" + longName.toStdString() +
                                "||Line 10: the name is over the server's limit of 8,192 bytes per request.";
    // The short row and the long name carry no key text; the long name's row holds the name
    // itself.
    const std::vector<std::string> expected{
        "2|Ann|KEY-1|Added",
        "3|Ann|KEY-2|Added",
        "5|Bob||Already exists",
        "6|Cy|KEY-3|Line 6: \"useAmount\" must be Unlimited or a whole number from 1 up.",
        "7|Cy|KEY-4|Line 7: not imported, line 6 of the same user is refused.",
        "8|Dee|KEY-1X|Refused: the server answered \"exists\" to addKey.",
        "9|||Line 9 has 2 columns; the header has 8.",
        tooLong,
    };
    EXPECT_EQ(rows, expected);
    // Closing the results window leaves the main window enabled.
    QTest::mouseClick(results.close, Qt::LeftButton);
    EXPECT_FALSE(data().resultsWindow().isVisible());
    EXPECT_TRUE(h.main().isEnabled());
}

TEST_F(DataTest, ImportStopsBeforeSendingWhenTheFileCannotBeUsed)
{
    struct Case
    {
        QByteArray file;
        QStringList popups; // answers to the column questions
        QString message;
    };
    // An empty file; a file where "(None)" is chosen for Phone so no column holds the name; and a
    // file whose only rows have an invalid ban and an empty name.
    const Case cases[] = {
        {"", {}, "The file holds no header line."},
        {"E-mail,Phone\r\nann@x,1\r\n", {"(None)"}, "The file has no column for the user's name."},
        {"name,banned\r\nAnn,maybe\r\n,No\r\n", {}, "No row of the file can be imported."},
    };
    for (const Case& c : cases) {
        // Every case writes the same path, so each file replaces the last.
        const QString path = dir.filePath("bad.csv");
        writeFile(path, c.file);
        h.prompts.clearRecord();
        h.prompts.openFile(path);
        for (const QString& answer : c.popups)
            h.prompts.choose(answer);
        menus().importUsers->trigger();
        EXPECT_EQ(h.prompts.messageTexts(), QStringList{c.message}) << c.message.toStdString();
    }
    // The refused rows of the last file are listed with their reasons.
    EXPECT_EQ(data().resultsWindow().ui().rows->topLevelItemCount(), 2);
    EXPECT_EQ(data().resultsWindow().ui().rows->topLevelItem(1)->text(3), "Line 3: the name is empty.");

    // Declining the preview sends nothing either.
    const QString path = dir.filePath("fine.csv");
    writeFile(path, "name\r\nAnn\r\n");
    // no() declines the preview, the only question for a file with one name column.
    h.prompts.openFile(path).no();
    menus().importUsers->trigger();
    EXPECT_EQ(h.server.count(), 0u);
}

TEST_F(DataTest, ImportCancelledBetweenUsersLeavesTheRestUnsent)
{
    const QString path = dir.filePath("three.csv");
    writeFile(path, "name\r\nA\r\nB\r\nC\r\n");
    h.server.on("addClient", "yes");
    h.server.on("getClientData", record(1, {"A"}));
    h.server.on("getClients", clients({"A"}));
    // The first progressed step, A's, presses the progress window's Cancel, so B and C are never
    // sent.
    QObject::connect(&data(), &DataController::runProgressed, [&](int done, int) {
        if (done == 1)
            data().progress()->dialog().findChild<QPushButton*>()->click();
    });
    h.prompts.openFile(path).yes();
    menus().importUsers->trigger();
    // Only A's addClient is sent; the summary counts B and C as cancelled, and row index 2, C,
    // says so.
    EXPECT_EQ(h.server.requestsOf("addClient"), (Targets{sent("&addClient=yes&program=Tool&newName=A")}));
    EXPECT_EQ(h.prompts.messageTexts(),
              QStringList{"Import cancelled. Rows added: 1, already existing: 0, refused: 0, cancelled: 2."});
    EXPECT_EQ(data().resultsWindow().ui().rows->topLevelItem(2)->text(3), "Not imported: cancelled.");
}

// Cancel in the wait window ends the import as the progress window's does: the user whose request was cut
// off is taken back, or named as unknown when the cut-off request was the one that adds it.
TEST_F(DataTest, ImportCancelledInTheWaitWindowStopsTheRunAndCountsWhatWasDone)
{
    struct Case
    {
        const char* name;
        const char* held; // the command whose request is cut off, B's
        Targets sentForB;
        QString resultForB;
    };
    // In the first case B's addClient is cut off and the deleteClient that follows is answered
    // yes, so B is known not to be on the server; in the second, B is added and read, its addKey
    // is cut off, and B is deleted again.
    const Case cases[] = {
        {"while adding",
         "addClient",
         {sent("&addClient=yes&program=Tool&newName=B"), sent("&deleteClient=yes&client=B&program=Tool")},
         "Not imported: the answer to addClient was lost, and the user is not on the server."},
        {"while adding a key",
         "addKey",
         {sent("&addClient=yes&program=Tool&newName=B"), sent("&getClientData=yes&client=B&program=Tool"),
          sent("&addKey=yes&key=K-B&program=Tool&client=B"), sent("&deleteClient=yes&client=B&program=Tool")},
         "Not imported: cancelled."},
    };
    const QString path = dir.filePath("three.csv");
    writeFile(path, "name,regKey\r\nA,K-A\r\nB,K-B\r\nC,K-C\r\n");
    for (const Case& c : cases) {
        h.server.clear();
        h.prompts.clearRecord();
        for (const char* command : {"addClient", "addKey", "deleteClient"})
            h.server.on(command, "yes");
        h.server.on("getClientData", record(1, {"A"}));
        h.server.on("getClients", clients({"A"}));
        // A's request goes through; B's is held until the wait window's Cancel ends it.
        h.server.queue(c.held, Reply::held("yes"));
        QTimer press;
        // Cancel is pressed once the second request of the held command, B's, has been sent.
        cancelInTheWaitAt(press, QString::fromLatin1(c.held), 2);
        h.prompts.openFile(path).yes();
        menus().importUsers->trigger();

        const Targets forA{sent("&addClient=yes&program=Tool&newName=A"),
                           sent("&getClientData=yes&client=A&program=Tool"),
                           sent("&addKey=yes&key=K-A&program=Tool&client=A")};
        Targets expected = forA;
        expected.insert(expected.end(), c.sentForB.begin(), c.sentForB.end());
        // The run ends by reading the list again in both cases.
        expected.push_back(sent("&getClients=yes&program=Tool"));
        EXPECT_EQ(h.server.requests(), expected) << c.name;
        EXPECT_EQ(h.prompts.messages(),
                  (std::vector<ScriptedPrompts::Message>{
                      {"Import cancelled. Rows added: 1, already existing: 0, refused: 0, cancelled: 2.",
                       Icon::Warning}}))
            << c.name;
        const QTreeWidget& rows = *data().resultsWindow().ui().rows;
        EXPECT_EQ(rows.topLevelItem(1)->text(3), c.resultForB) << c.name;
        // C, never reached, counts as cancelled in both cases.
        EXPECT_EQ(rows.topLevelItem(2)->text(3), "Not imported: cancelled.") << c.name;
    }
}

// A user whose addClient answer is lost (after every try, with protocol 2) is taken back; when that is lost
// too, it is named as possibly present, and the next import of the file completes it.
TEST_F(DataTest, ImportOfAUserWhoseAddingIsLostIsTakenBackOrCompletedNextTime)
{
    const QString path = dir.filePath("ann.csv");
    writeFile(path, "name,regKey\r\nAnn,K-1\r\n");
    // With protocol 2 each lost request is sent four times in all; otherwise once.
    const size_t tries = AppHarness::protocol() == 2 ? 4 : 1;
    const std::string add = sent("&addClient=yes&program=Tool&newName=Ann");
    const std::string remove = sent("&deleteClient=yes&client=Ann&program=Tool");
    struct Round
    {
        const char* name;
        Reply added;
        Reply removed;
        Targets sent;
        QString result;
        QString summary;
    };
    // The rounds run in order on one harness: the third and fourth script the same answers, so
    // their different outcomes rest on following the second and third rounds. After the unknown
    // outcome, addClient's "exists" leads to reading Ann and adding her key, with addKey's
    // "exists" accepted as Added; once completed, the same "exists" means Already exists.
    const Round rounds[] = {
        {"taken back", Reply::close(), Reply::text("yes"), Targets(tries, add) + Targets{remove},
         "Not imported: the answer to addClient was lost, and the user is not on the server.",
         "Import finished. Rows added: 0, already existing: 0, refused: 1."},
        {"unknown", Reply::close(), Reply::close(), Targets(tries, add) + Targets(tries, remove),
         "Not imported: the answer to addClient was lost. It is not known whether the server carried this "
         "out: "
         "the user may be present without its fields and keys. Import the file again to complete it.",
         "Import finished. Rows added: 0, already existing: 0, refused: 1."},
        {"completed", Reply::text("exists"), Reply::text("no"),
         Targets{add, sent("&getClientData=yes&client=Ann&program=Tool"),
                 sent("&addKey=yes&key=K-1&program=Tool&client=Ann")},
         "Added", "Import finished. Rows added: 1, already existing: 0, refused: 0."},
        {"complete now", Reply::text("exists"), Reply::text("no"), Targets{add}, "Already exists",
         "Import finished. Rows added: 0, already existing: 1, refused: 0."},
    };
    // Clearing the server and the prompts resets what is recorded, not what the application kept
    // from the round before.
    for (const Round& r : rounds) {
        h.server.clear();
        h.prompts.clearRecord();
        h.server.on("addClient", r.added);
        h.server.on("deleteClient", r.removed);
        h.server.on("getClientData", record(1, {"Ann"}));
        h.server.on("addKey", "exists"); // the key the earlier run may have added
        h.server.on("getClients", clients({"Ann"}));
        h.prompts.openFile(path).yes();
        menus().importUsers->trigger();
        Targets expected = r.sent;
        expected.push_back(sent("&getClients=yes&program=Tool"));
        EXPECT_EQ(h.server.requests(), expected) << r.name;
        EXPECT_EQ(data().resultsWindow().ui().rows->topLevelItem(0)->text(3), r.result) << r.name;
        EXPECT_EQ(h.prompts.messageTexts(), QStringList{r.summary}) << r.name;
    }
}

// The import's commands, as a server that batches them names them.
const QStringList kImportBatches{"getClientData",   "addClient",    "deleteClient", "saveClient",
                                 "saveClientNotes", "saveKeyNotes", "addKey",       "saveKey"};

using Batches = std::vector<Targets>;

// Rows as "line|name|key|result", so a difference reads plainly.
std::vector<std::string> resultRows(const DataController& data)
{
    const QTreeWidget& rows = *data.resultsWindow().ui().rows;
    std::vector<std::string> out;
    for (int r = 0; r < rows.topLevelItemCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < 4; ++c)
            cells << rows.topLevelItem(r)->text(c);
        out.push_back(cells.join('|').toStdString());
    }
    return out;
}

class DataBatchTest : public DataTest
{
protected:
    void SetUp() override
    {
        // Skipped before the base SetUp runs, so without protocol 2 these tests log in nothing.
        if (AppHarness::protocol() != 2)
            GTEST_SKIP() << "batches are for protocol 2";
        DataTest::SetUp();
        // The commands are advertised before this second login, which follows the one in
        // DataTest::SetUp.
        h.server.advertiseBatchCommands(kImportBatches);
        h.loggedIn();
    }
    // Every write item carries an identifier of its own, and every batch of writes one for itself.
    void expectIdentifiedWrites() const
    {
        // ids[i] belongs to commands[i]; reads, the targets containing "&getClient", must have no
        // identifier, and every other target one.
        const std::vector<std::string> commands = h.server.requests();
        const std::vector<std::string> ids = h.server.requestIds();
        for (std::size_t i = 0; i < commands.size(); ++i) {
            const bool reads = commands[i].find("&getClient") != std::string::npos;
            EXPECT_EQ(ids[i].empty(), reads) << commands[i];
        }
    }
};

// A server that batches the import's writes gets them across users: every addClient in one batch, the
// added users' records in the next, then their writes, each user's after its addClient answer, and the
// users stopped part-way taken back together. The results and texts are those of the one-by-one import.
TEST_F(DataBatchTest, ImportSendsItsWritesInBatchesAcrossUsers)
{
    const QString path = dir.filePath("in.csv");
    writeFile(path, "name,email,regKey,useAmount,keyNotes,notes\r\n"
                    "Ann,ann@example.com,K-1,3,,\r\n"
                    "Ann,ann@example.com,K-2,,\"two\nlines\",\r\n"
                    "Bob,,,,,\r\n"
                    "Cy,,K-3,,,hello\r\n"
                    "Dee,,K-4,,,\r\n");
    // addClient: Ann yes, Bob exists, Cy yes, Dee no. getClientData: Ann 5, Cy 6. addKey: K-1 yes,
    // K-2 yes, K-3 exists.
    h.server.on("addClient", "yes");
    h.server.queue("addClient", Reply::text("exists"));
    h.server.queue("addClient", Reply::text("yes"));
    h.server.queue("addClient", Reply::text("no"));
    h.server.on("getClientData", record(5, {"Ann"}));
    h.server.queue("getClientData", Reply::text(record(6, {"Cy"})));
    h.server.on("addKey", "yes");
    h.server.queue("addKey", Reply::text("yes"));
    h.server.queue("addKey", Reply::text("exists")); // Cy's key is another user's
    for (const char* command : {"saveClient", "saveClientNotes", "saveKey", "saveKeyNotes", "deleteClient"})
        h.server.on(command, "yes");
    h.server.on("getClients", clients({"Ann", "Bob"}));
    h.prompts.openFile(path).yes();
    menus().importUsers->trigger();

    // Four addClients in one batch; reads only for Ann and Cy, the two added; then every write of
    // both in one batch, Cy's notes going as saveClientNotes with clientID 6; Cy, whose key is
    // refused, deleted in a batch of its own; the list last. Bob's "exists" and Dee's "no" end
    // their rows after the first batch.
    EXPECT_EQ(
        h.server.commandsPerExchange(),
        (Batches{{"addClient=yes&program=Tool&newName=Ann", "addClient=yes&program=Tool&newName=Bob",
                  "addClient=yes&program=Tool&newName=Cy", "addClient=yes&program=Tool&newName=Dee"},
                 {"getClientData=yes&client=Ann&program=Tool", "getClientData=yes&client=Cy&program=Tool"},
                 {"saveClient=yes&program=Tool&clientID=5&newName=Ann&newEmail=ann%40example.com"
                  "&newHomePhone=&newCellPhone=&newAddress=&newCity=&newState=&newZip=&newCountry="
                  "&newBanned=No",
                  "addKey=yes&key=K-1&program=Tool&client=Ann",
                  "saveKey=yes&newExpirationDate=0&newUseAmount=3&newBanned=No&programID=7&clientID=5"
                  "&key=K-1",
                  "addKey=yes&key=K-2&program=Tool&client=Ann",
                  "saveKeyNotes=yes&newNotes=two~%7C~lines&programID=7&clientID=5&key=K-2",
                  "saveClientNotes=yes&newNotes=hello&programID=7&clientID=6",
                  "addKey=yes&key=K-3&program=Tool&client=Cy"},
                 {"deleteClient=yes&client=Cy&program=Tool"},
                 {"getClients=yes&program=Tool"}}));
    expectIdentifiedWrites();
    // Refused counts Cy and Dee.
    const QString summary = "Import finished. Rows added: 2, already existing: 1, refused: 2.";
    EXPECT_EQ(h.prompts.messages(), (std::vector<ScriptedPrompts::Message>{{summary, Icon::Warning}}));
    EXPECT_EQ(resultRows(data()), (std::vector<std::string>{
                                      "2|Ann|K-1|Added",
                                      "3|Ann|K-2|Added",
                                      "5|Bob||Already exists",
                                      "6|Cy|K-3|Refused: the server answered \"exists\" to addKey.",
                                      "7|Dee|K-4|Refused: the server answered \"no\" to addClient.",
                                  }));
}

// A batch whose answer is lost is asked again with the same body, identifiers and all; when every try is
// lost, its users are taken back in a batch of their own, or named as possibly present when that is lost
// too, and the next import completes them.
TEST_F(DataBatchTest, ImportAsksALostBatchAgainAndTakesBackOrCompletesItsUsers)
{
    const QString path = dir.filePath("two.csv");
    writeFile(path, "name,regKey\r\nAnn,K-1\r\nBob,\r\n");
    const Targets adds{"addClient=yes&program=Tool&newName=Ann", "addClient=yes&program=Tool&newName=Bob"};
    const Targets removes{"deleteClient=yes&client=Ann&program=Tool",
                          "deleteClient=yes&client=Bob&program=Tool"};
    const Targets reads{"getClientData=yes&client=Ann&program=Tool",
                        "getClientData=yes&client=Bob&program=Tool"};
    const Targets keys{"addKey=yes&key=K-1&program=Tool&client=Ann"};
    const Targets list{"getClients=yes&program=Tool"};
    const QString lostAndGone =
        "Not imported: the answer to addClient was lost, and the user is not on the server.";
    const QString lostUnknown =
        "Not imported: the answer to addClient was lost. It is not known whether the server carried this "
        "out: "
        "the user may be present without its fields and keys. Import the file again to complete it.";
    struct Round
    {
        const char* name;
        std::vector<Reply> added; // one per try of the addClient batch
        Reply removed;
        Reply keyAdded;
        Batches sent;
        std::vector<std::string> rows;
        QString summary;
    };
    // First round: the first try is lost and the second answered. "taken back": all four tries are
    // lost and the removals answer yes. "possibly present": the removals are lost four times too.
    // "completed" follows that outcome on the same harness, so addClient's "exists" leads to
    // reading both users and adding the key.
    const Round rounds[] = {
        {"answered on the second try",
         {Reply::close(), Reply::text("yes")},
         Reply::text("yes"),
         Reply::text("yes"),
         {adds, adds, reads, keys, list},
         {"2|Ann|K-1|Added", "3|Bob||Added"},
         "Import finished. Rows added: 2, already existing: 0, refused: 0."},
        {"taken back",
         {Reply::close()},
         Reply::text("yes"),
         Reply::text("yes"),
         {adds, adds, adds, adds, removes, list},
         {"2|Ann|K-1|" + lostAndGone.toStdString(), "3|Bob||" + lostAndGone.toStdString()},
         "Import finished. Rows added: 0, already existing: 0, refused: 2."},
        {"possibly present",
         {Reply::close()},
         Reply::close(),
         Reply::text("yes"),
         {adds, adds, adds, adds, removes, removes, removes, removes, list},
         {"2|Ann|K-1|" + lostUnknown.toStdString(), "3|Bob||" + lostUnknown.toStdString()},
         "Import finished. Rows added: 0, already existing: 0, refused: 2."},
        {"completed",
         {Reply::text("exists")},
         Reply::text("no"),
         Reply::text("exists"), // the key the earlier run may have added
         {adds, reads, keys, list},
         {"2|Ann|K-1|Added", "3|Bob||Added"},
         "Import finished. Rows added: 2, already existing: 0, refused: 0."},
    };
    for (const Round& r : rounds) {
        h.server.clear();
        h.prompts.clearRecord();
        // on gives the first try's answer and queue the later ones; with a single reply, as in
        // "taken back", every one of the four tries gets it.
        h.server.on("addClient", r.added.front());
        for (std::size_t i = 1; i < r.added.size(); ++i)
            h.server.queue("addClient", r.added[i]);
        h.server.on("deleteClient", r.removed);
        h.server.on("addKey", r.keyAdded);
        h.server.on("getClientData", record(1, {"Ann"}));
        h.server.on("getClients", clients({"Ann"}));
        h.prompts.openFile(path).yes();
        menus().importUsers->trigger();
        EXPECT_EQ(h.server.commandsPerExchange(), r.sent) << r.name;
        EXPECT_EQ(resultRows(data()), r.rows) << r.name;
        EXPECT_EQ(h.prompts.messageTexts(), QStringList{r.summary}) << r.name;
        // Every try of a batch is the same request: its identifier and its items' are those of the first.
        const std::vector<std::string> batchIds = h.server.batchIds();
        const std::vector<std::string> ids = h.server.requestIds();
        // Only when the second exchange repeats the adds: ids[0] and ids[1] are Ann's and Bob's in
        // the first try and ids[2] is Ann's in the second, so Ann's identifier repeats and differs
        // from Bob's.
        if (r.sent[1] == adds) {
            EXPECT_EQ(batchIds[1], batchIds[0]) << r.name;
            EXPECT_EQ(ids[2], ids[0]) << r.name;
            EXPECT_NE(ids[1], ids[0]) << r.name;
        }
    }
}

// Cancel ends a batched import as it ends the one-by-one: in the wait window, the users whose writes were
// cut off are taken back; in the progress window, between steps, the users not sent count as cancelled.
TEST_F(DataBatchTest, ImportInBatchesCancelledInTheWaitOrBetweenSteps)
{
    const QString path = dir.filePath("three.csv");
    writeFile(path, "name,regKey\r\nA,K-A\r\nB,K-B\r\nC,\r\n");
    for (const char* command : {"addClient", "deleteClient"})
        h.server.on(command, "yes");
    h.server.on("getClientData", record(1, {"A"}));
    h.server.on("getClients", clients({"A"}));
    // Every addKey answer is held until the timer releases it.
    h.server.on("addKey", Reply::held("yes"));
    QTimer press;
    // Cancel once the one addKey batch, holding A's and B's keys, has been sent.
    cancelInTheWaitAt(press, QStringLiteral("addKey"), 1);
    h.prompts.openFile(path).yes();
    menus().importUsers->trigger();
    // C has no key, so it is finished before the cut-off batch, while A and B are deleted together
    // in one batch.
    EXPECT_EQ(
        h.server.commandsPerExchange(),
        (Batches{{"addClient=yes&program=Tool&newName=A", "addClient=yes&program=Tool&newName=B",
                  "addClient=yes&program=Tool&newName=C"},
                 {"getClientData=yes&client=A&program=Tool", "getClientData=yes&client=B&program=Tool",
                  "getClientData=yes&client=C&program=Tool"},
                 {"addKey=yes&key=K-A&program=Tool&client=A", "addKey=yes&key=K-B&program=Tool&client=B"},
                 {"deleteClient=yes&client=A&program=Tool", "deleteClient=yes&client=B&program=Tool"},
                 {"getClients=yes&program=Tool"}}));
    EXPECT_EQ(h.prompts.messages(),
              (std::vector<ScriptedPrompts::Message>{
                  {"Import cancelled. Rows added: 1, already existing: 0, refused: 0, cancelled: 2.",
                   Icon::Warning}}));
    // Only C counts as added.
    EXPECT_EQ(resultRows(data()),
              (std::vector<std::string>{"2|A|K-A|Not imported: cancelled.",
                                        "3|B|K-B|Not imported: cancelled.", "4|C||Added"}));

    // More users than one step takes: Cancel after the first step leaves the rest unsent.
    h.server.clear();
    h.prompts.clearRecord();
    QByteArray file = "name\r\n";
    // 501 users, one more than a step takes.
    for (int n = 1; n <= 501; ++n)
        file += "U" + QByteArray::number(n) + "\r\n";
    writeFile(path, file);
    QObject::connect(&data(), &DataController::runProgressed, [&](int done, int) {
        // The press comes once the first 500 users are done.
        if (done == 500)
            data().progress()->dialog().findChild<QPushButton*>()->click();
    });
    h.prompts.openFile(path).yes();
    menus().importUsers->trigger();
    // The addClient and getClientData batches of the first 500, and the list.
    EXPECT_EQ(h.server.exchanges().size(), 3u);
    EXPECT_EQ(h.server.requestsOf("addClient").size(), 500u);
    EXPECT_EQ(
        h.prompts.messageTexts(),
        QStringList{"Import cancelled. Rows added: 500, already existing: 0, refused: 0, cancelled: 1."});
    EXPECT_EQ(resultRows(data()).back(), "502|U501||Not imported: cancelled.");
}

// The column question names the column by its header and first values, and Cancel stops the import.
TEST_F(DataTest, ImportAsksAboutAnUnmatchedColumnInAWindowOfItsOwn)
{
    const QString path = dir.filePath("one.csv");
    // Bob's value is empty and Cid's repeats Ann's, so the first values listed are the three
    // distinct non-empty ones.
    writeFile(path, "name,Where,used\r\nAnn,'s-Hertogenbosch,Yes\r\nBob,,No\r\nCid,'s-Hertogenbosch,No\r\n"
                    "Dee,Amsterdam,No\r\nEve,Utrecht,No\r\n");
    // cancelChoice cancels the column question, which ends the import with no message and no
    // request.
    h.prompts.openFile(path).cancelChoice();
    menus().importUsers->trigger();
    ASSERT_EQ(h.prompts.shown().size(), 2u);
    EXPECT_EQ(h.prompts.shown()[1].kind, ScriptedPrompts::Kind::Choose);
    // The server keeps "used" itself: no question for it. Another program's apostrophe stays.
    EXPECT_EQ(h.prompts.shown()[1].text,
              "Which field does the column \"Where\" hold?\rIts first values: 's-Hertogenbosch, Amsterdam, "
              "Utrecht|(None)|email|homephone|cellphone|address|city|state|zip|country|banned|notes|regKey|"
              "useAmount|keyBanned|expirationDate|keyNotes");
    EXPECT_TRUE(h.prompts.messages().empty());
    EXPECT_EQ(h.server.count(), 0u);

    // One user, one key, one row, in the singular; the chosen field gets the column.
    writeFile(path, "name,Where,regKey\r\nAnn,'s-Hertogenbosch,K-1\r\n");
    h.server.on("addClient", "yes");
    h.server.on("getClientData", record(1, {"Ann"}));
    for (const char* command : {"saveClient", "addKey"})
        h.server.on(command, "yes");
    h.server.on("getClients", clients({"Ann"}));
    h.prompts.clearRecord();
    // city for "Where", then yes to the preview.
    h.prompts.openFile(path).choose("city").yes();
    menus().importUsers->trigger();
    EXPECT_EQ(
        h.prompts.shown().back().text,
        "Import 1 user with 1 key from 1 row into the program \"Tool\"?\r\rFirst rows:\rLine 2: Ann, K-1");
    EXPECT_EQ(
        h.server.requestsOf("saveClient"),
        (Targets{sent("&saveClient=yes&program=Tool&clientID=1&newName=Ann&newEmail=&newHomePhone="
                      "&newCellPhone=&newAddress=&newCity=%27s-Hertogenbosch&newState=&newZip=&newCountry="
                      "&newBanned=No")}));
    EXPECT_EQ(h.prompts.messageTexts(),
              QStringList{"Import finished. Rows added: 1, already existing: 0, refused: 0."});
}

// Many users: a server of protocol 2 is asked a batch's worth of records at a time, in order, and then
// only the notes that exist; any other is asked once per record, with the same targets.
TEST_F(DataTest, ExportOfManyUsersReadsABatchAtATime)
{
    QByteArrayList names;
    for (int n = 1; n <= 501; ++n)
        names.append("U" + QByteArray::number(n));
    h.server.on("getClients", clients(names));
    // Only U2's record has hasNotes Yes and a key whose seventh value is Yes, so U2 alone gets
    // notes requests.
    h.server.on("getClientData", record(1, {"U1", "", "", "", "", "", "", "", "", "No", "No"}));
    h.server.queue("getClientData",
                   Reply::text(record(2, {"U2", "", "", "", "", "", "", "", "", "Yes", "No"},
                                      {{"K-2", "No", "Unlimited", "0", "No", "", "Yes", "0", "No"}})));
    h.server.queue("getClientData",
                   Reply::text(record(3, {"U", "", "", "", "", "", "", "", "", "No", "No"})));
    h.server.on("getClientNotes", "n\n");
    h.server.on("getKeyNotes", "k\n");
    const QString path = dir.filePath("many.csv");
    h.prompts.saveFile(path);
    menus().exportUsers->trigger();

    Targets records;
    for (const QByteArray& name : names)
        records.push_back(sent("&getClientData=yes&client=" + name.toStdString() + "&program=Tool"));
    const Targets notes{sent("&getClientNotes=yes&programID=7&clientID=2"),
                        sent("&getKeyNotes=yes&programID=7&clientID=2&key=K-2")};
    const Targets users{sent("&getClients=yes&program=Tool")};
    if (AppHarness::protocol() == 2) {
        // One batch takes 500 records; U2's two notes follow that batch, and U501's record goes in
        // a last batch.
        EXPECT_EQ(h.server.requests(), users + Targets(records.begin(), records.begin() + 500) + notes +
                                           Targets(records.begin() + 500, records.end()));
        // The users, the first 500 records, their two notes, the last record.
        EXPECT_EQ(h.server.exchanges().size(), 5u);
        // Every request line starts with POST.
        for (const std::string& line : h.server.requestLines())
            EXPECT_EQ(line.rfind("POST ", 0), 0u) << line;
    } else {
        // Without batches U2's notes follow its record directly.
        const Targets rest(records.begin() + 2, records.end());
        EXPECT_EQ(h.server.requests(), (users + Targets{records[0], records[1]} + notes + rest));
    }
    EXPECT_TRUE(h.prompts.messages().empty()) << h.prompts.messageTexts().join('|').toStdString();
    EXPECT_EQ(h.main().status(), "Exported 501 users and 1 key.");
    const QList<QByteArray> lines = readFile(path).split('\n');
    // A header, 501 rows (one per user, U2's key row taking U2's place) and the empty piece after
    // the last line break.
    ASSERT_EQ(lines.size(), 503);
    // U2's row: banned No, the notes "n" without the answer's final line break, then K-2's fields
    // and its key notes "k".
    EXPECT_EQ(lines[2], "U2,,,,,,,,,No,n,K-2,No,Unlimited,0,No,,0,k\r");
}

// Cancel in the wait window stops the export as the progress window's Cancel does; a note keeps a raw CR,
// as the notes window shows it; one user and one key are named in the singular.
TEST_F(DataTest, ExportCancelledInTheWaitWindowOrWithARawCrInANote)
{
    const QString path = dir.filePath("tool.csv");
    h.server.on("getClients", clients({"A", "B"}));
    h.server.on("getClientData", record(1, {"A", "", "", "", "", "", "", "", "", "Yes", "No"},
                                        {{"K-1", "No", "Unlimited", "0", "No", "", "No", "0", "No"}}));
    h.server.on("getClientNotes", "one\rtwo~|~three\r\n");
    // B's record is held and answered "no" only after the press.
    h.server.queue("getClientData", Reply::held("no"));
    QTimer press;
    press.setInterval(1);
    QObject::connect(&press, &QTimer::timeout, [&] {
        // The press waits for B's request, the second getClientData.
        if (h.server.requestsOf("getClientData").size() < 2)
            return;
        press.stop();
        h.app->waitWindow().cancelButton()->click();
        h.server.release();
    });
    press.start();
    h.prompts.saveFile(path);
    menus().exportUsers->trigger();
    // Cancel in the wait window ends the export with no message and no file.
    EXPECT_TRUE(h.prompts.messages().empty()) << h.prompts.messageTexts().join('|').toStdString();
    EXPECT_EQ(h.main().status(), "Export cancelled.");
    EXPECT_FALSE(QFile::exists(path));

    h.server.clear();
    h.server.on("getClients", clients({"A"}));
    h.server.on("getClientData", record(1, {"A", "", "", "", "", "", "", "", "", "Yes", "No"},
                                        {{"K-1", "No", "Unlimited", "0", "No", "", "No", "0", "No"}}));
    // The notes hold a raw CR, a ~|~ and a final CRLF.
    h.server.on("getClientNotes", "one\rtwo~|~three\r\n");
    h.prompts.saveFile(path);
    menus().exportUsers->trigger();
    // With the header dropped, the ~|~ has become a line break, the raw CR stays, and the final
    // CRLF is gone; the line break makes the cell quoted.
    EXPECT_EQ(readFile(path).split('\n').mid(1).join('\n'),
              "A,,,,,,,,,No,\"one\rtwo\nthree\",K-1,No,Unlimited,0,No,,0,\r\n");
    // One user and one key give the singular words.
    EXPECT_EQ(h.main().status(), "Exported 1 user and 1 key.");
}

} // namespace
} // namespace nolt::test
