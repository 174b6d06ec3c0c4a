/*
 * Drives the notes features of the user catalogue through the real widgets, against a scripted
 * server and scripted prompts. Each case loads user Ann of program Tool through the fixture and
 * opens a notes window by button, menu, popup or double click. It then edits, saves or cancels,
 * and checks the requests sent in order, the messages shown and what the form shows afterwards.
 * Notes travel with ~|~ for each line break, and a marker text means no notes, which the window
 * turns into a hint. The notes windows disable the main window while open, while in-place editing
 * starts only on the first tab of the active main window.
 */
#include "catalogue_fixture.h"

#include "catalogue/notes_window.h"
#include "catalogue/user_copied_window.h"
#include "keys/reg_keys_tab.h"
#include "ui/widget_factory.h"

#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

namespace nolt::test {
namespace {

using Targets = std::vector<std::string>;

class CatalogueNotesTest : public CatalogueTest
{
protected:
    // Gives access to the two notes windows, plus the program and client ids that every notes
    // request for Ann carries.
    NotesWindow& userNotes() const { return h.windows().userNotes(); }
    NotesWindow& keyNotes() const { return h.windows().keyNotes(); }
    // Double-clicks the notes display's viewport, where its mouse events land; this is how the
    // author starts in-place editing.
    void doubleClickNotes() { QTest::mouseDClick(form().ui().notesText->viewport(), Qt::LeftButton); }
    // programID 7 comes from the fixture's client list and clientID 42 from its record.
    const std::string ids = "&programID=7&clientID=42";
};

TEST_F(CatalogueNotesTest, CatalogueUserWithoutNotesGetsTheHintWhichSavesAsText)
{
    loadAnn();
    // The marker that loadAnn stores by default shows as no text at all in the form.
    EXPECT_TRUE(form().ui().notesText->toPlainText().isEmpty());

    QTest::mouseClick(form().ui().notesEdit, Qt::LeftButton);
    ASSERT_TRUE(userNotes().isVisible());
    EXPECT_FALSE(h.main().isEnabled());
    // In the window the marker becomes a different hint. A save sends that hint as ordinary text,
    // since the window does not tell it apart from typed notes.
    EXPECT_EQ(userNotes().ui().editor->toPlainText(), "You can enter notes for the user here.");
    // Opening the window reads the notes afresh instead of reusing what loadAnn fetched.
    EXPECT_EQ(h.server.requests(), Targets{"&getClientNotes=yes" + ids + tail()});

    h.server.clear();
    h.server.on(QStringLiteral("saveClientNotes"), "yes");
    h.server.on(QStringLiteral("getClientNotes"), "You can enter notes for the user here.");
    QTest::mouseClick(userNotes().ui().save, Qt::LeftButton);
    // A successful save is followed by a fresh read, and it is that read which refills the form.
    // The window then closes and the main window is enabled again.
    EXPECT_EQ(h.server.requests(),
              (Targets{"&saveClientNotes=yes&newNotes=You%20can%20enter%20notes%20for%20the%20user%20here." +
                           ids + tail(),
                       "&getClientNotes=yes" + ids + tail()}));
    EXPECT_FALSE(userNotes().isVisible());
    EXPECT_TRUE(h.main().isEnabled());
    EXPECT_EQ(form().ui().notesText->toPlainText(), "You can enter notes for the user here.");
}

TEST_F(CatalogueNotesTest, CatalogueUserNotesWindowTrimsBlanksAndKeepsFailedEdits)
{
    loadAnn("one~|~two");
    // Stored ~|~ shows as a line break in the form.
    EXPECT_EQ(form().ui().notesText->toPlainText(), "one\ntwo");
    // The options button answers with a popup, scripted here to pick Edit Notes, which opens the
    // same window as the notes button.
    h.prompts.popup(QStringLiteral("Edit Notes"));
    QTest::mouseClick(form().ui().options, Qt::LeftButton);
    ASSERT_TRUE(userNotes().isVisible());
    EXPECT_EQ(userNotes().ui().editor->toPlainText(), "one\ntwo");

    QTest::mouseClick(userNotes().ui().clear, Qt::LeftButton);
    EXPECT_TRUE(userNotes().ui().editor->toPlainText().isEmpty());
    userNotes().ui().editor->setPlainText(QStringLiteral("  first line\nsecond line \t "));
    struct Case
    {
        const char* status;
        const char* message;
    };
    // A status of no and any other unexpected status get different messages. In both cases the
    // window stays open with the edit intact.
    for (const Case c : {Case{"no", "There was an error while saving the notes."},
                         Case{"huh", "An error occured while saving the notes."}}) {
        h.server.on(QStringLiteral("saveClientNotes"), c.status);
        QTest::mouseClick(userNotes().ui().save, Qt::LeftButton);
        EXPECT_EQ(h.prompts.messages().back().text, c.message);
        EXPECT_TRUE(userNotes().isVisible());
    }
    // Blanks go from both ends; the tab stays.
    EXPECT_EQ(h.server.requestsOf(QStringLiteral("saveClientNotes")).back(),
              "&saveClientNotes=yes&newNotes=first%20line~%7C~second%20line%20%09" + ids + tail());

    // Cancel discards and sends nothing.
    h.server.clear();
    QTest::mouseClick(userNotes().ui().cancel, Qt::LeftButton);
    EXPECT_FALSE(userNotes().isVisible());
    EXPECT_TRUE(h.server.requests().empty());
    // The form still shows the text from before the failed saves, since only a successful save
    // reads the notes again.
    EXPECT_EQ(form().ui().notesText->toPlainText(), "one\ntwo");

    // A lost answer while reading: the message, and the window still opens with an empty editor.
    h.server.on(QStringLiteral("getClientNotes"), FakeServer::Reply::close());
    QTest::mouseClick(form().ui().notesEdit, Qt::LeftButton);
    EXPECT_EQ(h.prompts.messages().back().text, "Error getting notes.");
    EXPECT_TRUE(userNotes().isVisible());
    EXPECT_TRUE(userNotes().ui().editor->toPlainText().isEmpty());
}

TEST_F(CatalogueNotesTest, CatalogueInPlaceEditing)
{
    loadAnn("before");
    UserFormTab::Controls ui = form().ui();

    // Only on the first tab.
    h.main().userTabs().setCurrentIndex(1);
    doubleClickNotes();
    EXPECT_FALSE(form().notesEditing());
    h.main().userTabs().setCurrentIndex(0);
    // Nor while another window is the active one (this one leaves the main window enabled).
    QWidget& other = h.windows().userCopied();
    other.show();
    other.activateWindow();
    // The wait matters because the active-window check is made at the double click, so the other
    // window must already be active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    doubleClickNotes();
    EXPECT_FALSE(form().notesEditing());
    other.hide();
    // The main window is made active again, since the previous steps left the other window active.
    h.main().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h.main()));

    doubleClickNotes();
    ASSERT_TRUE(form().notesEditing());
    EXPECT_EQ(shownText(ui.notesEdit->text()), "Cancel");
    EXPECT_TRUE(ui.notesSave->isVisible());
    // While editing, the Edit button reads Cancel, Save appears, and the editor takes focus
    // holding the current notes.
    EXPECT_TRUE(ui.notesEditor->hasFocus());
    EXPECT_EQ(ui.notesEditor->toPlainText(), "before");

    // "Cancel" restores the text shown before, without a request.
    ui.notesEditor->setPlainText(QStringLiteral("changed"));
    QTest::mouseClick(ui.notesEdit, Qt::LeftButton);
    EXPECT_FALSE(form().notesEditing());
    EXPECT_EQ(shownText(ui.notesEdit->text()), "Edit");
    EXPECT_EQ(ui.notesText->toPlainText(), "before");
    EXPECT_TRUE(h.server.requests().empty());

    doubleClickNotes();
    ui.notesEditor->setPlainText(QStringLiteral(" after\nall "));
    h.server.on(QStringLiteral("saveClientNotes"), "no");
    QTest::mouseClick(ui.notesSave, Qt::LeftButton);
    EXPECT_EQ(h.prompts.messages().back().text, "There was an error while saving the notes.");
    // A refused save keeps the editor open with its text, so the author can try again.
    EXPECT_TRUE(form().notesEditing());

    h.server.clear();
    h.server.on(QStringLiteral("saveClientNotes"), "yes");
    h.server.on(QStringLiteral("getClientNotes"), "after~|~all");
    QTest::mouseClick(ui.notesSave, Qt::LeftButton);
    // The blanks at both ends are trimmed and the line break is sent as ~|~. The form then shows
    // what the read after the save returned.
    EXPECT_EQ(h.server.requests(), (Targets{"&saveClientNotes=yes&newNotes=after~%7C~all" + ids + tail(),
                                            "&getClientNotes=yes" + ids + tail()}));
    EXPECT_FALSE(form().notesEditing());
    EXPECT_EQ(ui.notesText->toPlainText(), "after\nall");

    // Loading another user ends editing.
    doubleClickNotes();
    // Emitting the console's load request directly stands for any way a user record gets loaded.
    emit h.console->loadUserRecordRequested(QStringLiteral("Ann"));
    EXPECT_FALSE(form().notesEditing());
}

TEST_F(CatalogueNotesTest, CatalogueKeyNotes)
{
    loadAnn();
    const RegKeysTab& keys = h.main().regKeys();
    // The key is taken from the selected-key field and sent percent-encoded after the client ids.
    keys.ui().selectedKey->setText(QStringLiteral("AB-12 34"));
    const std::string keyIds = ids + "&key=AB-12%2034";

    // The key's marker turns into its own hint, just as the user's does.
    h.server.on(QStringLiteral("getKeyNotes"), "~~You can store notes for the key here~~");
    keys.keyMenu().editNotes->trigger();
    ASSERT_TRUE(keyNotes().isVisible());
    EXPECT_EQ(keyNotes().ui().editor->toPlainText(), "You can enter notes for the key here.");
    EXPECT_EQ(h.server.requests(), Targets{"&getKeyNotes=yes" + keyIds + tail()});

    h.server.clear();
    h.server.on(QStringLiteral("saveKeyNotes"), "yes");
    keyNotes().ui().editor->setPlainText(QStringLiteral("bought twice"));
    QTest::mouseClick(keyNotes().ui().save, Qt::LeftButton);
    const Targets sent = h.server.requests();
    // A key notes save is followed by reloading the whole user record by user and program name,
    // not by reading the key notes back. Only the first two requests are checked.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], "&saveKeyNotes=yes&newNotes=bought%20twice" + keyIds + tail());
    EXPECT_EQ(sent[1], "&getClientData=yes&client=Ann&program=Tool" + tail());
    EXPECT_FALSE(keyNotes().isVisible());

    // Clearing: No sends nothing; the failures have their own texts.
    keys.ui().selectedKey->setText(QStringLiteral("AB-12 34"));
    h.server.clear();
    h.prompts.no();
    keys.keyMenu().clearNotes->trigger();
    EXPECT_EQ(h.prompts.questionTexts().back(), "Clear this key's notes?");
    EXPECT_TRUE(h.server.requests().empty());
    // Both confirmations are answered Yes. The statuses no and x each get their own message, and
    // clearing sends saveKeyNotes with an empty newNotes.
    for (const auto& [status, message] : {std::pair{"no", "There was an error while clearing the notes."},
                                          std::pair{"x", "An error occured while clearing the notes."}}) {
        h.server.on(QStringLiteral("saveKeyNotes"), status);
        h.prompts.yes();
        keys.keyMenu().clearNotes->trigger();
        EXPECT_EQ(h.prompts.messages().back().text, message);
    }
    EXPECT_EQ(h.server.requests().back(), "&saveKeyNotes=yes&newNotes=" + keyIds + tail());

    // A double click opens the window only while a key is selected.
    QTreeWidget& list = *keys.ui().keys;
    // Once added, the item is owned by the tree. The blocker stops the clear and the add from
    // running the list's handlers.
    auto* item = new QTreeWidgetItem(QStringList{QStringLiteral("AB-12 34")});
    {
        const QSignalBlocker blocker(list);
        list.clear();
        list.addTopLevelItem(item);
    }
    // The item is not selected yet, so the double click is ignored even though it names the item.
    emit list.itemDoubleClicked(item, 0);
    EXPECT_FALSE(keyNotes().isVisible());
    {
        const QSignalBlocker blocker(list);
        // Selecting under a blocker marks the item without running selection handlers, so only the
        // double click below acts.
        item->setSelected(true);
    }
    h.server.on(QStringLiteral("getKeyNotes"), "line~|~two");
    emit list.itemDoubleClicked(item, 0);
    EXPECT_TRUE(keyNotes().isVisible());
    EXPECT_EQ(keyNotes().ui().editor->toPlainText(), "line\ntwo");
    QTest::mouseClick(keyNotes().ui().cancel, Qt::LeftButton);
    EXPECT_FALSE(keyNotes().isVisible());
}

} // namespace
} // namespace nolt::test
