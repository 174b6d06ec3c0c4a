/*
 * Checks the program half of the catalogue: choosing a program, the ban star on the Settings
 * button, and adding, deleting and renaming programs. It also covers the program settings window.
 * Each case scripts server and prompt answers on the harness and acts through the real widgets or
 * by emitting the console's signals. It then checks the exact requests in order, the messages, the
 * Selection the console keeps and the state of the buttons. Deleting and renaming end in
 * reloadAccountRequested, whose real handler the tests disconnect and replace with their own. Two
 * cases branch on the protocol the harness runs with.
 */
#include "catalogue_fixture.h"

#include "catalogue/program_settings_window.h"
#include "ui/placeholder_field.h"
#include "ui/widget_factory.h"

#include <QGroupBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>

namespace nolt::test {
namespace {

using Targets = std::vector<std::string>;

TEST_F(CatalogueTest, CatalogueReloadsTheProgramWhenTheComposerAsks)
{
    h.server.on(QStringLiteral("getClients"), clients("No", {{"Ann", "ann@example.com"}}));
    selectProgram(QStringLiteral("Tool"));
    h.server.clear();

    // A load request from the console, with no click at all, fetches the users again.
    emit h.console->loadProgramRequested(QStringLiteral("Tool"));

    EXPECT_EQ(h.server.requests(), Targets{"&getClients=yes&program=Tool" + tail()});
    EXPECT_EQ(userList().names(), QStringList{"Ann"});
}

TEST_F(CatalogueTest, CatalogueSelectProgramLoadsBanUsersAndRecipients)
{
    h.server.on(
        QStringLiteral("getClients"),
        clients("Yes", {{"Apple Shop", "apple@example.com"}, {"Grape", ""}, {"Lemon", "l@example.com"}}));
    QStringList loadedNames, loadedEmails;
    // Records what the console announces to other parts, which must match the list it shows.
    QObject::connect(h.console.get(), &Console::usersLoaded, [&](const QStringList& n, const QStringList& e) {
        loadedNames = n;
        loadedEmails = e;
    });

    selectProgram(QStringLiteral("Tool"));

    EXPECT_EQ(h.server.requests(), Targets{"&getClients=yes&program=Tool" + tail()});
    EXPECT_EQ(userList().names(), (QStringList{"Apple Shop", "Grape", "Lemon"}));
    EXPECT_EQ(loadedNames, (QStringList{"Apple Shop", "Grape", "Lemon"}));
    EXPECT_EQ(loadedEmails, (QStringList{"apple@example.com", "", "l@example.com"}));
    // The selection keeps the program's name, id and ban text from the answer, and lastProgramName
    // follows the name.
    const Selection& s = h.console->selection();
    EXPECT_EQ(s.programName, "Tool");
    EXPECT_EQ(s.programId, "7");
    EXPECT_EQ(s.programBan, "Yes");
    EXPECT_EQ(s.lastProgramName, "Tool");
    EXPECT_EQ(s.userNames, userList().names());
    const ProgramFrame::Controls& f = h.main().programFrame().ui();
    // A ban of Yes marks the Settings button with a star.
    EXPECT_EQ(shownText(f.settings->text()), "Settings*");
    EXPECT_TRUE(f.settings->isEnabled());
    EXPECT_TRUE(f.rename->isEnabled());
    EXPECT_TRUE(userList().ui().search->isEnabled());
    EXPECT_TRUE(userList().ui().add->isEnabled());
    // Remove stays disabled because no user has been selected yet.
    EXPECT_FALSE(userList().ui().remove->isEnabled());

    // Picking the same program again loads it again; a lost answer leaves the list empty without a word.
    h.server.on(QStringLiteral("getClients"), FakeServer::Reply::close());
    selectProgram(QStringLiteral("Tool"));
    // The second pick sends a second request instead of keeping the earlier answer.
    EXPECT_EQ(h.server.requestsOf(QStringLiteral("getClients")).size(), 2u);
    EXPECT_TRUE(userList().names().isEmpty());
    EXPECT_TRUE(loadedNames.isEmpty());
    // The star stays as the earlier answer left it.
    EXPECT_EQ(shownText(f.settings->text()), "Settings*");
    EXPECT_TRUE(h.prompts.messages().empty());
}

TEST_F(CatalogueTest, CatalogueBanLabelFollowsTheExactText)
{
    struct Case
    {
        QByteArray body;
        const char* label;
        const char* id;
    };
    // Only the exact text Yes gives the star, and lower-case yes does not. An answer without a
    // PROGRAM group leaves the label plain and the id at -1, so the 7 from the earlier cases is
    // not kept.
    const Case cases[] = {
        {clients("Yes", {}), "Settings*", "7"},
        {clients("yes", {}), "Settings", "7"},
        {"[CLIENTS]\nname=A\nemail=\n", "Settings", "-1"},
    };
    for (const Case& c : cases) {
        h.server.on(QStringLiteral("getClients"), c.body);
        selectProgram(QStringLiteral("Tool"));
        // The body is printed on failure to show which case broke.
        EXPECT_EQ(shownText(h.main().programFrame().ui().settings->text()), c.label) << c.body.toStdString();
        EXPECT_EQ(h.console->selection().programId, c.id);
    }
}

TEST_F(CatalogueTest, CatalogueAddProgram)
{
    PlaceholderField& field = *h.main().programFrame().ui().newProgram;
    QPushButton& add = *h.main().programFrame().ui().add;
    h.server.on(QStringLiteral("getClients"), clients("No", {}));
    // Other is selected first, to show that adding a program leaves the current one alone.
    selectProgram(QStringLiteral("Other"));

    // The placeholder and an empty field send nothing.
    add.setEnabled(true);
    QTest::mouseClick(&add, Qt::LeftButton);
    EXPECT_EQ(h.server.requestsOf(QStringLiteral("addProgram")).size(), 0u);

    h.server.on(QStringLiteral("addProgram"), "exists");
    field.setFocus();
    // The name has an ampersand and spaces, which are sent as %26 and %20.
    QTest::keyClicks(&field, QStringLiteral("New & Tool"));
    QTest::mouseClick(&add, Qt::LeftButton);
    EXPECT_EQ(h.server.requestsOf(QStringLiteral("addProgram")),
              Targets{"&addProgram=yes&program=New%20%26%20Tool" + tail()});
    // For a name that exists, the error names the program, and the field is emptied but keeps
    // focus. The button stays enabled, ready for another name.
    EXPECT_EQ(h.prompts.messages().back().text,
              "You already have a program with this name created: New & Tool");
    EXPECT_EQ(h.prompts.messages().back().icon, Icon::Error);
    EXPECT_TRUE(field.text().isEmpty());
    EXPECT_TRUE(field.hasFocus());
    EXPECT_TRUE(add.isEnabled());

    h.server.on(QStringLiteral("addProgram"), "no");
    QTest::keyClicks(&field, QStringLiteral("Third"));
    QTest::mouseClick(&add, Qt::LeftButton);
    EXPECT_EQ(h.prompts.messages().back().text, "Error while adding program.");

    h.server.on(QStringLiteral("addProgram"), "yes");
    QTest::mouseClick(&add, Qt::LeftButton);
    // On success the name is added at the end without changing the current program or loading
    // users. The field goes back to its placeholder and the button is disabled.
    EXPECT_EQ(programs().count(), 3);
    EXPECT_EQ(programs().itemText(2), "Third");
    EXPECT_EQ(programs().currentText(), "Other");
    EXPECT_TRUE(field.isPlaceholder());
    EXPECT_FALSE(add.isEnabled());
    // The one getClients is the one from selecting Other, so nothing new was loaded.
    EXPECT_EQ(h.server.requestsOf(QStringLiteral("getClients")).size(), 1u);

    // Added with Enter: the field leaves the edit state too, so further typing cannot follow the hint.
    field.setFocus();
    QTest::keyClicks(&field, QStringLiteral("Fourth"));
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(programs().itemText(3), "Fourth");
    EXPECT_TRUE(field.isPlaceholder());
    EXPECT_FALSE(field.hasFocus());
    EXPECT_FALSE(add.isEnabled());
}

TEST_F(CatalogueTest, CatalogueDeleteProgramAsksTwiceThenReloadsTheAccount)
{
    // Only this feature's part: what the account reload then does is not under test here.
    QObject::disconnect(h.console.get(), &Console::reloadAccountRequested, nullptr, nullptr);
    // Counts the reload requests, now that no handler acts on them.
    QSignalSpy reload(h.console.get(), &Console::reloadAccountRequested);
    QPushButton& remove = *h.main().programFrame().ui().remove;
    h.server.on(QStringLiteral("getClients"), clients("No", {}));
    selectProgram(QStringLiteral("Tool"));

    // The first question is answered Yes and the second No, so both confirmations are shown but
    // nothing is sent.
    h.prompts.yes().no();
    QTest::mouseClick(&remove, Qt::LeftButton);
    EXPECT_EQ(
        h.prompts.questionTexts(),
        (QStringList{"Delete this program?\rAll the program's users (and their keys) will be deleted also.",
                     "Are you sure you want to delete this program?"}));
    EXPECT_TRUE(h.server.requestsOf(QStringLiteral("deleteProgram")).empty());

    struct Case
    {
        const char* status;
        const char* message;
    };
    // Both questions are answered Yes each time. A status of no and any other text get different
    // messages.
    for (const Case c : {Case{"no", "Error deleting program."},
                         Case{"odd", "An error occured while deleting the program."}}) {
        h.server.on(QStringLiteral("deleteProgram"), c.status);
        h.prompts.yes().yes();
        QTest::mouseClick(&remove, Qt::LeftButton);
        EXPECT_EQ(h.prompts.messages().back().text, c.message);
    }
    // A lost answer: a "no" to a server of protocol 1, as it always was; with protocol 2, once every try is
    // lost, not known.
    h.server.on(QStringLiteral("deleteProgram"), FakeServer::Reply::close());
    h.prompts.yes().yes();
    QTest::mouseClick(&remove, Qt::LeftButton);
    EXPECT_EQ(h.prompts.messages().back().text,
              AppHarness::protocol() == 2
                  ? "The server's answer was lost. It is not known whether the server "
                    "carried this out. Reload to see what the server holds."
                  : "Error deleting program.");
    // No failure, the lost answer included, asks for a reload.
    EXPECT_EQ(reload.count(), 0);

    h.server.on(QStringLiteral("deleteProgram"), "yes");
    h.prompts.yes().yes();
    QTest::mouseClick(&remove, Qt::LeftButton);
    // Success sends the program name and asks for one account reload, with Deleted Program. as its
    // argument.
    EXPECT_EQ(h.server.requestsOf(QStringLiteral("deleteProgram")).back(),
              "&deleteProgram=yes&program=Tool" + tail());
    ASSERT_EQ(reload.count(), 1);
    EXPECT_EQ(reload.at(0).at(0).toString(), "Deleted Program.");
}

TEST_F(CatalogueTest, CatalogueRenameProgram)
{
    QObject::disconnect(h.console.get(), &Console::reloadAccountRequested, nullptr, nullptr);
    QSignalSpy reload(h.console.get(), &Console::reloadAccountRequested);
    QPushButton& rename = *h.main().programFrame().ui().rename;

    // Nothing selected: the button is disabled, but the handler still answers.
    rename.setEnabled(true);
    QTest::mouseClick(&rename, Qt::LeftButton);
    EXPECT_EQ(h.prompts.messages().back().text, "Please select a program to rename.");

    h.server.on(QStringLiteral("getClients"), clients("No", {}));
    selectProgram(QStringLiteral("Tool"));
    // Unchanged, emptied or cancelled: nothing is sent.
    h.prompts.input(QStringLiteral("Tool")).input(QString()).cancelInput();
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(&rename, Qt::LeftButton);
    EXPECT_EQ(h.prompts.shown().back().text, "Enter new program name for: Tool");
    // The dialog offers the current name as its default text.
    EXPECT_EQ(h.prompts.shown().back().defaultText, "Tool");
    EXPECT_TRUE(h.server.requestsOf(QStringLiteral("renameProgram")).empty());

    h.server.on(QStringLiteral("renameProgram"), "exists");
    h.prompts.input(QStringLiteral("Tool 2")).yes();
    QTest::mouseClick(&rename, Qt::LeftButton);
    // A new name is first confirmed with a warning about keys. The server's exists answer then
    // gets its own message.
    EXPECT_EQ(h.prompts.questionTexts().back(), "Rename Tool to Tool 2?\rNOTE: Renaming programs will cause "
                                                "all keys to be invalid in programs already released.");
    EXPECT_EQ(h.prompts.messages().back().text, "There is already another program with this name.");

    // A reload whose login fails leaves nothing selected and loads nothing.
    h.server.on(QStringLiteral("renameProgram"), "yes");
    // This handler empties the program list to act out a reload whose login fails. After the
    // rename, nothing is selected and no users are loaded.
    auto failedReload =
        QObject::connect(h.console.get(), &Console::reloadAccountRequested, [this] { setPrograms({}); });
    h.server.clear();
    h.prompts.input(QStringLiteral("Tool 2")).yes();
    QTest::mouseClick(&rename, Qt::LeftButton);
    EXPECT_TRUE(h.server.requestsOf(QStringLiteral("getClients")).empty());
    EXPECT_EQ(programs().currentIndex(), -1);
    // The failing handler is removed, and the list, the current program and the spy are reset
    // before the successful case.
    QObject::disconnect(failedReload);
    setPrograms({QStringLiteral("Tool"), QStringLiteral("Other")});
    programs().setCurrentIndex(0);
    reload.clear();

    h.server.clear();
    // The account reload empties the main window as the real one does.
    QObject::connect(h.console.get(), &Console::reloadAccountRequested, [this] {
        // The handler disables the program controls and refills the list with the new name. The
        // rename's own reselection is therefore what selects Tool 2 and enables the button again.
        h.main().setProgramControlsEnabled(false);
        setPrograms({QStringLiteral("Tool 2"), QStringLiteral("Other")});
    });
    h.prompts.input(QStringLiteral("Tool 2")).yes();
    QTest::mouseClick(&rename, Qt::LeftButton);
    // After the reload, the renamed program is selected by its new name and its users are loaded.
    EXPECT_EQ(h.server.requests(), (Targets{"&renameProgram=yes&oldName=Tool&newName=Tool%202" + tail(),
                                            "&getClients=yes&program=Tool%202" + tail()}));
    ASSERT_EQ(reload.count(), 1);
    EXPECT_EQ(reload.at(0).at(0).toString(), "Renamed Program.");
    EXPECT_EQ(programs().currentText(), "Tool 2");
    EXPECT_EQ(h.console->selection().programName, "Tool 2");
    EXPECT_TRUE(rename.isEnabled());
}

TEST_F(CatalogueTest, CatalogueProgramSettings)
{
    h.server.on(QStringLiteral("getClients"), clients("Yes", {}));
    selectProgram(QStringLiteral("Tool"));
    ProgramSettingsWindow& window = h.windows().programSettings();
    QPushButton& settings = *h.main().programFrame().ui().settings;

    QTest::mouseClick(&settings, Qt::LeftButton);
    ASSERT_TRUE(window.isVisible());
    // The window disables the main window and shows the program's current ban.
    EXPECT_FALSE(h.main().isEnabled());
    EXPECT_EQ(window.ui().ban->currentText(), "Yes");
    window.ui().ban->setCurrentText(QStringLiteral("No"));

    struct Case
    {
        const char* status;
        const char* message;
    };
    for (const Case c : {Case{"no", "There was an error while saving the program settings."},
                         Case{"what", "An error occured while saving the program settings."}}) {
        h.server.on(QStringLiteral("saveProgramSettings"), c.status);
        QTest::mouseClick(window.ui().save, Qt::LeftButton);
        EXPECT_EQ(h.prompts.messages().back().text, c.message);
        // A refused save keeps the window open and the star unchanged.
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(shownText(settings.text()), "Settings*");
    }

    h.server.on(QStringLiteral("saveProgramSettings"), "yes");
    QTest::mouseClick(window.ui().save, Qt::LeftButton);
    EXPECT_EQ(h.server.requestsOf(QStringLiteral("saveProgramSettings")).back(),
              "&saveProgramSettings=yes&ban=No&programID=7" + tail());
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(h.main().isEnabled());
    EXPECT_EQ(shownText(settings.text()), "Settings");
    EXPECT_EQ(h.main().status(), "Program Settings Saved.");

    // Cancel changes nothing, also after the server refused the value.
    QTest::mouseClick(&settings, Qt::LeftButton);
    window.ui().ban->setCurrentText(QStringLiteral("Yes"));
    h.server.on(QStringLiteral("saveProgramSettings"), "no");
    QTest::mouseClick(window.ui().save, Qt::LeftButton);
    QTest::mouseClick(window.ui().cancel, Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    // The ban the server refused is not kept in the selection, and reopening the window shows the
    // saved No.
    EXPECT_EQ(h.console->selection().programBan, "No");
    EXPECT_EQ(shownText(settings.text()), "Settings");
    QTest::mouseClick(&settings, Qt::LeftButton);
    EXPECT_EQ(window.ui().ban->currentText(), "No");
    QTest::mouseClick(window.ui().cancel, Qt::LeftButton);
}

TEST_F(CatalogueTest, CatalogueProgramSettingsOfflineDaysWithProtocol2Only)
{
    h.server.on(QStringLiteral("getClients"), clients("No", {}));
    selectProgram(QStringLiteral("Tool"));
    // This read answer holds yes, then a PROGRAM group with the program's lease days and the
    // server's own days.
    h.server.on(QStringLiteral("getProgramSettings"),
                QByteArray("yes\n[PROGRAM]\nban=No\nleaseDays=3\nserverLeaseDays=7\n"));
    h.server.on(QStringLiteral("saveProgramSettings"), "yes");
    ProgramSettingsWindow& window = h.windows().programSettings();
    QPushButton& settings = *h.main().programFrame().ui().settings;
    const std::string read = "&getProgramSettings=yes&programID=7" + tail();
    const std::string save = "&saveProgramSettings=yes&ban=No&programID=7";

    QTest::mouseClick(&settings, Qt::LeftButton);
    // With protocol 1 no settings read is sent, the lease frame stays hidden, and the save sends
    // only the ban.
    if (AppHarness::protocol() == 1) {
        EXPECT_FALSE(window.ui().leaseFrame->isVisible());
        QTest::mouseClick(window.ui().save, Qt::LeftButton);
        EXPECT_EQ(h.server.requests(), (Targets{"&getClients=yes&program=Tool" + tail(), save + tail()}));
        return;
    }
    ASSERT_TRUE(window.ui().leaseFrame->isVisible());
    EXPECT_EQ(window.ui().leaseDays->value(), 3);
    // Zero days are sent as leaseDays=0, not dropped.
    window.ui().leaseDays->setValue(0);
    QTest::mouseClick(window.ui().save, Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());

    // The server's own days: an empty value, shown by name.
    h.server.on(QStringLiteral("getProgramSettings"),
                QByteArray("yes\n[PROGRAM]\nban=No\nleaseDays=\nserverLeaseDays=7\n"));
    QTest::mouseClick(&settings, Qt::LeftButton);
    // An empty value maps to -1, which the box shows with the server's days from serverLeaseDays.
    // Saving it sends an empty leaseDays.
    EXPECT_EQ(window.ui().leaseDays->value(), -1);
    EXPECT_EQ(window.ui().leaseDays->text(), QStringLiteral("Server's (7)"));
    QTest::mouseClick(window.ui().save, Qt::LeftButton);

    // Days that could not be read are not shown, and so never saved back.
    h.server.on(QStringLiteral("getProgramSettings"), QByteArray("no"));
    QTest::mouseClick(&settings, Qt::LeftButton);
    EXPECT_FALSE(window.ui().leaseFrame->isVisible());
    QTest::mouseClick(window.ui().save, Qt::LeftButton);

    // Each opening reads the settings first, so reads and saves alternate. Only the last save,
    // after the failed read, has no leaseDays at all.
    EXPECT_EQ(h.server.requests(),
              (Targets{"&getClients=yes&program=Tool" + tail(), read, save + "&leaseDays=0" + tail(), read,
                       save + "&leaseDays=" + tail(), read, save + tail()}));
    EXPECT_EQ(h.main().status(), "Program Settings Saved.");
}

} // namespace
} // namespace nolt::test

namespace nolt::test {
namespace {

TEST_F(CatalogueTest, CatalogueLoginForgetsTheSelectedProgramButNotItsBanState)
{
    h.server.on(QStringLiteral("getClients"), clients("Yes", {{"Ann", ""}}));
    selectProgram(QStringLiteral("Tool"));
    // A new login clears the program name and the user list from the selection. It keeps the ban
    // text and id from the earlier answer.
    emit h.console->loggedIn();
    const Selection& s = h.console->selection();
    EXPECT_TRUE(s.programName.isEmpty());
    EXPECT_TRUE(s.userNames.isEmpty());
    EXPECT_EQ(s.programBan, "Yes");
    EXPECT_EQ(s.programId, "7");
}

} // namespace
} // namespace nolt::test
