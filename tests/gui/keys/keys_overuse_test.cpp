/*
 * Covers the key overuse search window opened from the user list. The tests check the minimum it
 * sends, how its rows are filtered by the user list's search text, what it does when a search
 * fails or comes back bare, and how Select loads a row's user and key into the keys tab. Server
 * replies use an [OVERUSE] section of u, k and n lines, one triple per row. The last test leaves a
 * notes window open while Select switches users under it, then checks that saving still targets
 * the user and key the window was opened for.
 */
#include "keys_fixture.h"

#include "catalogue/notes_window.h"
#include "catalogue/user_form_tab.h"
#include "app/main_window.h"
#include "ui/placeholder_field.h"
#include "app/windows.h"

#include <QAction>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

namespace nolt::test {

namespace {

// The three user names differ in case, so the filter's case handling shows. All counts are below
// the minimum of 12 set in the first test, and the window still lists them.
const QByteArray kResults =
    "[OVERUSE]\nu = ANNE\nk = K1\nn = 9\nu = Bob\nk = K2\nn = 6\nu = joAnna\nk = K3\nn = 5\n";

// Reads column 0 of each top-level row in display order; an empty tree gives an empty list.
QStringList namesShown(const QTreeWidget& results)
{
    QStringList names;
    for (int row = 0; row < results.topLevelItemCount(); ++row)
        names << results.topLevelItem(row)->text(0);
    return names;
}

} // namespace

TEST_F(KeysTest, KeysOveruseSearchSendsTheMinimumAndFiltersByTheUserSearchText)
{
    h.main().userList().ui().keyOveruse->setEnabled(true);
    h.main().userList().ui().keyOveruse->click();
    EXPECT_TRUE(overuse().isVisible());
    EXPECT_TRUE(h.main().isEnabled()) << "the search window leaves the main window usable";

    h.server.on(QStringLiteral("searchKeyOveruse"), kResults);
    PlaceholderField& search = *h.main().userList().ui().search;
    struct Case
    {
        QString searchText;
        QStringList listed;
    };
    // The field's own placeholder text counts as no filter, like an empty field. "aNn" matches
    // ANNE and joAnna whatever their case, and "zed" matches nothing.
    const Case cases[] = {{search.placeholder(), {"ANNE", "Bob", "joAnna"}},
                          {"", {"ANNE", "Bob", "joAnna"}},
                          {"aNn", {"ANNE", "joAnna"}},
                          {"zed", {}}};
    overuse().ui().minimum->setValue(12);
    // Search is clicked anew for every case, so each expectation is the list a fresh answer fills
    // under that case's text.
    for (const Case& c : cases) {
        search.setText(c.searchText);
        overuse().ui().search->click();
        EXPECT_EQ(namesShown(*overuse().ui().results), c.listed) << c.searchText.toStdString();
    }
    // The request names only the program and the minimum; the user search text never reaches the
    // server.
    EXPECT_EQ(last("searchKeyOveruse"), target("&searchKeyOveruse=yes&program=Tool&leastAmount=12"));
    // The last case, "zed", left the tree without rows.
    EXPECT_EQ(overuse().ui().results->topLevelItem(0), nullptr);

    overuse().ui().clear->click();
    EXPECT_EQ(overuse().ui().results->topLevelItemCount(), 0);
    overuse().ui().cancel->click();
    EXPECT_FALSE(overuse().isVisible());
}

TEST_F(KeysTest, KeysOveruseSearchFailures)
{
    // A good search comes first, so the failures below can be seen to clear rows already listed.
    h.server.on(QStringLiteral("searchKeyOveruse"), kResults);
    overuse().ui().search->click();
    ASSERT_EQ(overuse().ui().results->topLevelItemCount(), 3);

    // An empty reply is an error: it brings a message and empties the list.
    h.server.on(QStringLiteral("searchKeyOveruse"), FakeServer::Reply::empty());
    overuse().ui().search->click();
    EXPECT_EQ(h.prompts.messageTexts(), QStringList{QStringLiteral("There was an error while searching.")});
    EXPECT_EQ(overuse().ui().results->topLevelItemCount(), 0);

    h.prompts.clearRecord();
    h.server.on(QStringLiteral("searchKeyOveruse"), QByteArray("no"));
    overuse().ui().search->click();
    EXPECT_TRUE(h.prompts.messageTexts().isEmpty()) << "a bare status line lists nothing and says nothing";
    EXPECT_EQ(overuse().ui().results->topLevelItemCount(), 0);

    // No row is current after the bare answer, so Select asks for a key instead of loading
    // anything.
    overuse().ui().select->click();
    EXPECT_EQ(h.prompts.messageTexts(), QStringList{QStringLiteral("Please select a key.")});
}

TEST_F(KeysTest, KeysOveruseSelectLoadsTheUserAndSelectsTheKey)
{
    // Both rows name bob in lower case. The second lists a key the loaded user does not have.
    h.server.on(QStringLiteral("searchKeyOveruse"),
                QByteArray("[OVERUSE]\nu = bob\nk = K2\nn = 9\nu = bob\nk = GONE\nn = 6\n"));
    h.server.on(QStringLiteral("getClientData"), userAnswer(QStringLiteral("Bob"), {key("K1"), key("K2")}));
    overuse().ui().search->click();
    QTreeWidget& results = *overuse().ui().results;

    results.setCurrentItem(results.topLevelItem(0));
    overuse().ui().select->click();
    // The user is requested by the name as listed, bob. The user list and the expiration request
    // then use Bob, as the server's answer spells it.
    EXPECT_EQ(last("getClientData"), target("&getClientData=yes&client=bob&program=Tool"));
    EXPECT_EQ(h.main().userList().selectedName(), QStringLiteral("Bob"));
    EXPECT_EQ(h.main().userTabs().currentWidget(), &tab());
    // Waiting for one getIPList request lets the loading settle before the selected key is
    // checked.
    ASSERT_TRUE(waitUntil([&] { return sent("getIPList") == 1; }));
    EXPECT_EQ(tab().ui().selectedKey->text(), QStringLiteral("K2"));
    EXPECT_EQ(last("getKeyExpiration"), target("&getKeyExpiration=yes&key=K2&client=Bob&program=Tool"));

    // A key no longer listed: the user loads again and no key is selected.
    results.setCurrentItem(results.topLevelItem(1));
    overuse().ui().select->click();
    // Select loads the user again even though that user is already loaded.
    EXPECT_EQ(sent("getClientData"), 2u);
    // Pending events run here so that any late selection would show before the checks.
    QCoreApplication::processEvents();
    EXPECT_TRUE(tab().ui().keys->selectedItems().isEmpty());
    EXPECT_EQ(tab().ui().selectedKey->text(), QString());
    // Still one: no expiration is asked for the missing key.
    EXPECT_EQ(sent("getKeyExpiration"), 1u);
    EXPECT_TRUE(h.prompts.messageTexts().isEmpty());
}

// The search window stays usable while a notes window is open; its Select loads another user, and the open
// notes still belong to the user and key they were opened for.
TEST_F(KeysTest, KeysNotesWindowsSaveToWhatTheyWereOpenedForAfterAnOveruseSelect)
{
    // Every notes command gets the same answer, so the two cases differ only in how their window
    // opens and what it saves.
    h.server.on(QStringLiteral("getKeyNotes"), QByteArray("old"));
    h.server.on(QStringLiteral("getClientNotes"), QByteArray("old"));
    h.server.on(QStringLiteral("saveKeyNotes"), QByteArray("yes"));
    h.server.on(QStringLiteral("saveClientNotes"), QByteArray("yes"));
    h.server.on(QStringLiteral("searchKeyOveruse"), QByteArray("[OVERUSE]\nu = Bob\nk = K2\nn = 9\n"));
    overuse().ui().search->click();

    struct Case
    {
        const char* command;
        const char* save;
        std::function<NotesWindow&()> open;
    };
    // The expected saves carry Ann's ids 7 and 3, and K1 for key notes, never Bob's 8, 4 or K2.
    const Case cases[] = {
        {"saveKeyNotes", "&saveKeyNotes=yes&newNotes=new&programID=3&clientID=7&key=K1",
         [&]() -> NotesWindow& {
             tab().keyMenu().editNotes->trigger();
             return h.windows().keyNotes();
         }},
        {"saveClientNotes", "&saveClientNotes=yes&newNotes=new&programID=3&clientID=7",
         [&]() -> NotesWindow& {
             h.main().userForm().ui().notesEdit->click();
             return h.windows().userNotes();
         }},
    };
    for (const Case& c : cases) {
        // Each round loads Ann again, so the second case starts from the same user as the first.
        h.server.on(QStringLiteral("getClientData"), userAnswer(QStringLiteral("Ann"), {key("K1")}, 7, 3));
        loadUser(QStringLiteral("Ann"));
        selectKey(0);
        NotesWindow& notes = c.open();
        ASSERT_TRUE(notes.isVisible());

        h.server.on(QStringLiteral("getClientData"), userAnswer(QStringLiteral("Bob"), {key("K2")}, 8, 4));
        QTreeWidget& results = *overuse().ui().results;
        results.setCurrentItem(results.topLevelItem(0));
        overuse().ui().select->click();
        // Bob counts as loaded once K2 shows in the tab; only then is the still-open notes window
        // saved.
        ASSERT_TRUE(waitUntil([&] { return tab().ui().selectedKey->text() == QStringLiteral("K2"); }));

        notes.ui().editor->setPlainText(QStringLiteral("new"));
        notes.ui().save->click();
        EXPECT_EQ(last(c.command), target(c.save));
        // A successful save closes the notes window.
        EXPECT_FALSE(notes.isVisible());
    }
    EXPECT_TRUE(h.prompts.messageTexts().isEmpty());
}

} // namespace nolt::test
