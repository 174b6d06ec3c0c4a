/*
 * Drives the catalogue's user panel end to end: the search filter, loading a user's record and
 * notes, saving, adding and deleting users, copying fields between users, and the email and
 * look-up links. Each test scripts the fake server's answer per command with h.server.on, works
 * the widgets through QTest or by emitting their signals, then checks the request targets the
 * server recorded, the texts h.prompts captured, and the form and selection state. After
 * h.server.clear() the recorded request list starts empty, so indexes into requests() count from
 * that point.
 */
#include "catalogue_fixture.h"
#include "service/user_record.h"

#include "catalogue/user_copied_window.h"
#include "keys/reg_keys_tab.h"
#include "mail/email_sender_window.h"
#include "mail/recipient_model.h"
#include "service/document.h"
#include "ui/placeholder_field.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QUrlQuery>

namespace nolt::test {
namespace {

using Targets = std::vector<std::string>;

// Adds two input helpers to the catalogue fixture, which supplies h, the user list, the form and
// the loading helpers used below.
class CatalogueUsersTest : public CatalogueTest
{
protected:
    // Replaces whatever the search field holds: selectAll makes the typed keys overwrite the old
    // text, and an empty filter is sent as one Delete, since keyClicks with no text would leave
    // the old text in place.
    void typeSearch(const QString& text)
    {
        PlaceholderField& search = *userList().ui().search;
        search.setFocus();
        search.selectAll();
        if (text.isEmpty())
            QTest::keyClick(&search, Qt::Key_Delete);
        else
            QTest::keyClicks(&search, text);
    }
    // Fires the label's linkActivated signal directly with "#" as the link, which is what the
    // handlers under test react to; no mouse position on the label is involved.
    void clickLink(QLabel& link) { emit link.linkActivated(QStringLiteral("#")); }
};

TEST_F(CatalogueUsersTest, CatalogueSearchFilterFoldsCaseAndFollowsProgramChanges)
{
    h.server.on(QStringLiteral("getClients"), clients("No", {{"Apple Shop", ""},
                                                             {"Grape", ""},
                                                             {"Lemon", ""},
                                                             {"\xc3\x86"
                                                              "blegaard",
                                                              ""}}));
    selectProgram(QStringLiteral("Tool"));

    struct Case
    {
        QString filter;
        QStringList shown;
    };
    const QStringList all{"Apple Shop", "Grape", "Lemon", QStringLiteral("Æblegaard")};
    // Matching is a case-folded substring test on the trimmed filter: "ap" finds "Apple Shop" and
    // the "ap" inside "Grape", "  gRAP " is trimmed to "grap" and finds only Grape, lower-case
    // "æble" finds Æblegaard, and an empty filter shows every user.
    const Case cases[] = {
        {QStringLiteral("ap"), {"Apple Shop", "Grape"}},
        {QStringLiteral("AP"), {"Apple Shop", "Grape"}},
        {QStringLiteral("  gRAP "), {"Grape"}},
        {QStringLiteral("æble"), {QStringLiteral("Æblegaard")}},
        {QStringLiteral("zzz"), {}},
        {QString(), all},
    };
    // Each case replaces the previous filter, so the cases need no reset between them; the filter
    // text is printed on failure.
    for (const Case& c : cases) {
        typeSearch(c.filter);
        EXPECT_EQ(userList().names(), c.shown) << c.filter.toStdString();
    }
    // Leaving the emptied field puts the placeholder back, which filters nothing.
    userList().ui().users->setFocus();
    EXPECT_TRUE(userList().ui().search->isPlaceholder());
    EXPECT_EQ(userList().names(), all);

    // The filter stays when another program is selected and applies to its users.
    typeSearch(QStringLiteral("ap"));
    // The new program's list comes from a fresh getClients answer; "ap" keeps Papaya and Snap and
    // hides Kiwi.
    h.server.on(QStringLiteral("getClients"), clients("No", {{"Papaya", ""}, {"Kiwi", ""}, {"Snap", ""}}));
    selectProgram(QStringLiteral("Other"));
    EXPECT_EQ(userList().names(), (QStringList{"Papaya", "Snap"}));
    // The selection still holds all three names: the filter only changes what the list shows.
    EXPECT_EQ(h.console->selection().userNames, (QStringList{"Papaya", "Kiwi", "Snap"}));
}

TEST_F(CatalogueUsersTest, CatalogueLoadUserRecordFillsTheFormThenTheNotes)
{
    // recordsSeen counts userRecordLoaded emissions and keys keeps the last record's key list, so
    // the test can tell how many loads reached the console.
    int recordsSeen = 0;
    std::vector<KeyRecord> keys;
    QObject::connect(h.console.get(), &Console::userRecordLoaded, [&](const UserRecord& record) {
        ++recordsSeen;
        keys = record.keys;
    });
    // The notes come back joined by ~|~; the form is expected to show them as two lines.
    loadAnn("first line~|~second line");

    // From here requests() holds only the two selections below; every getClientData, Bob's
    // included, is answered with Ann's record with one key.
    h.server.clear();
    h.server.on(QStringLiteral("getClientData"), record("Ann", 1));
    selectUser(QStringLiteral("Bob"));
    selectUser(QStringLiteral("Ann"));
    // Bob's selection accounts for the first two targets, so Ann's record request is third and her
    // notes request, using the programID 7 and clientID 42 her record carries, is fourth.
    const Targets sent = h.server.requests();
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent[2], "&getClientData=yes&client=Ann&program=Tool" + tail());
    EXPECT_EQ(sent[3], "&getClientNotes=yes&programID=7&clientID=42" + tail());

    QStringList shown;
    for (QLineEdit* f : form().contactFields())
        shown << f->text();
    EXPECT_EQ(shown, (QStringList{"Ann", "ann@example.com", "555 1234", "555 9876", "1 Main St",
                                  "Springfield", "OR", "97477", "US"}));
    EXPECT_EQ(form().ui().ban->currentText(), "No");
    // One key gives the singular "key".
    EXPECT_EQ(userList().ui().loadedUser->text(), "Ann (1 key)");
    EXPECT_EQ(form().ui().notesText->toPlainText(), "first line\nsecond line");
    EXPECT_EQ(h.console->selection().loadedClientId, 42);
    EXPECT_EQ(h.console->selection().loadedProgramId, 7);
    EXPECT_TRUE(h.console->selection().recordSaved);
    EXPECT_TRUE(form().ui().save->isEnabled());
    // Three loads: the fixture's loadAnn, then Bob, then Ann.
    EXPECT_EQ(recordsSeen, 3);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_TRUE(keys.front().complete);

    // Key count wording; a last record cut short still counts, as the key list shows it.
    for (const auto& [body, line] :
         {std::pair{record("Ann", 0), "Ann (0 keys)"}, std::pair{record("Ann", 2), "Ann (2 keys)"},
          std::pair{record("Ann", 1) + "key=K-cut\nused=1\n", "Ann (2 keys)"}}) {
        // Each pair sets the answer and the expected label; the expected key-tree row count is
        // read from the label itself: in "Ann (2 keys)" the character at index 5 is '2', so
        // line[5] - '0' gives 2.
        h.server.on(QStringLiteral("getClientData"), body);
        // Emitting the request signal reloads Ann without going through the list selection.
        emit h.console->loadUserRecordRequested(QStringLiteral("Ann"));
        EXPECT_EQ(userList().ui().loadedUser->text(), line);
        EXPECT_EQ(h.main().regKeys().ui().keys->topLevelItemCount(), line[5] - '0');
    }

    // A lost answer: the form is empty but its controls stay usable.
    int cleared = 0;
    QObject::connect(h.console.get(), &Console::userFormCleared, [&] { ++cleared; });
    h.server.on(QStringLiteral("getClientData"), FakeServer::Reply::empty());
    emit h.console->loadUserRecordRequested(QStringLiteral("Ann"));
    EXPECT_EQ(h.prompts.messages().back().text, "Error while getting user info.");
    EXPECT_EQ(h.prompts.messages().back().icon, Icon::Error);
    EXPECT_TRUE(form().ui().name->text().isEmpty());
    EXPECT_TRUE(form().ui().save->isEnabled());
    // -1 marks that no client is loaded.
    EXPECT_EQ(h.console->selection().loadedClientId, -1);
    // userFormCleared fires exactly once for the failed load.
    EXPECT_EQ(cleared, 1);
    // A save from the emptied form compares with no one's record, not with the user shown before.
    EXPECT_TRUE(form().loadedValues().isEmpty());
}

TEST_F(CatalogueUsersTest, CatalogueSaveUserRecord)
{
    loadAnn();
    QPushButton& save = *form().ui().save;

    // Index 0 of the ban box is neither Yes nor No, so Save stops with a warning before sending
    // anything.
    form().ui().ban->setCurrentIndex(0);
    QTest::mouseClick(&save, Qt::LeftButton);
    EXPECT_EQ(h.prompts.messages().back().text, "Please select a correct ban for this user (Yes or No).");
    EXPECT_EQ(h.prompts.messages().back().icon, Icon::Warning);
    EXPECT_TRUE(h.server.requests().empty());

    form().ui().ban->setCurrentText(QStringLiteral("Yes"));
    form().ui().name->setText(QStringLiteral("Bob"));
    // The '&' and '=' in the city must reach the server percent-encoded, as %26 and %3D, so they
    // cannot split the request's fields.
    form().ui().city->setText(QStringLiteral("A&B=C"));
    struct Case
    {
        FakeServer::Reply reply;
        const char* message;
    };
    // Three failing answers, each with its own message; after each the form keeps the edited name
    // rather than going back to the loaded record.
    for (const Case& c : {Case{FakeServer::Reply::text("exists"),
                               "You already have a user with the same name for this program."},
                          Case{FakeServer::Reply::text("no"), "Error saving the user's information."},
                          Case{FakeServer::Reply::empty(), "Error saving user information."}}) {
        h.server.on(QStringLiteral("saveClient"), c.reply);
        QTest::mouseClick(&save, Qt::LeftButton);
        EXPECT_EQ(h.prompts.messages().back().text, c.message);
        EXPECT_EQ(form().ui().name->text(), "Bob");
    }
    // The last failed save shows the full target: every field, the unchanged email with '@' as
    // %40, spaces as %20, and the clientID 42 of the loaded record.
    EXPECT_EQ(h.server.requests().back(),
              "&saveClient=yes&program=Tool&clientID=42&newName=Bob&newEmail=ann%40example.com&newHomePhone="
              "555%201234"
              "&newCellPhone=555%209876&newAddress=1%20Main%20St&newCity=A%26B%3DC&newState=OR&newZip=97477"
              "&newCountry=US&newBanned=Yes" +
                  tail());

    // A successful save is followed by a fresh user list and a reload of the saved user under its
    // new name, so the list ends with Bob selected.
    h.server.clear();
    h.server.on(QStringLiteral("saveClient"), "yes");
    h.server.on(QStringLiteral("getClients"), clients("No", {{"Bob", ""}, {"Cy", ""}}));
    h.server.on(QStringLiteral("getClientData"), record("Bob"));
    QTest::mouseClick(&save, Qt::LeftButton);
    const Targets sent = h.server.requests();
    // Four targets, with the list and the reload second and third.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[1], "&getClients=yes&program=Tool" + tail());
    EXPECT_EQ(sent[2], "&getClientData=yes&client=Bob&program=Tool" + tail());
    EXPECT_EQ(h.main().status(), "Saved user information");
    EXPECT_EQ(userList().selectedName(), "Bob");
    EXPECT_EQ(form().ui().name->text(), "Bob");
}

TEST_F(CatalogueUsersTest, CatalogueFormButtonsWithoutASelectedUserOnlyExplain)
{
    h.server.on(QStringLiteral("getClients"), clients("No", {{"Ann", ""}}));
    selectProgram(QStringLiteral("Tool"));
    h.server.clear();
    // Enables the buttons by hand, so their clicks reach the handlers although no user is
    // selected.
    h.main().setUserControlsEnabled(true);
    for (const auto& [button, message] :
         {std::pair{form().ui().save, "Please select a user to edit first."},
          std::pair{form().ui().options, "Please select a user."},
          std::pair{userList().ui().remove, "Please select a user to delete."}}) {
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(h.prompts.messages().back().text, message);
        EXPECT_EQ(h.prompts.messages().back().icon, Icon::Error);
    }
    // None of the three clicks sends a request.
    EXPECT_TRUE(h.server.requests().empty());
}

TEST_F(CatalogueUsersTest, CatalogueAddAndDeleteUser)
{
    QPushButton& add = *userList().ui().add;
    QPushButton& remove = *userList().ui().remove;
    // Add is enabled by hand; with no program selected its handler only explains.
    add.setEnabled(true);
    QTest::mouseClick(&add, Qt::LeftButton);
    EXPECT_EQ(h.prompts.messages().back().text, "Please select a program before adding a user.");

    loadAnn();
    // The input prompt's answer is whitespace only, which counts as no name: nothing is sent.
    h.prompts.input(QStringLiteral("   "));
    QTest::mouseClick(&add, Qt::LeftButton);
    EXPECT_TRUE(h.server.requests().empty());
    // The prompt's default name is "New Name " followed by a number from 0 to 9999 written without
    // leading zeros, as the regular expression accepts; the actual text is printed on failure.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^New Name ([0-9]|[1-9][0-9]{1,3}|5000)$"))
                    .match(h.prompts.shown().back().defaultText)
                    .hasMatch())
        << h.prompts.shown().back().defaultText.toStdString();

    // The "exists" and "no" answers each give their own error, the first naming the user typed.
    for (const auto& [status, message] :
         {std::pair{"exists", "You already have a user with this name for this program: Ann"},
          std::pair{"no", "Error while adding user."}}) {
        h.server.on(QStringLiteral("addClient"), status);
        h.prompts.input(QStringLiteral("Ann"));
        QTest::mouseClick(&add, Qt::LeftButton);
        EXPECT_EQ(h.prompts.messages().back().text, message);
        EXPECT_EQ(h.prompts.messages().back().icon, Icon::Error);
    }

    h.server.clear();
    // addClient, then getClients and getClientData for the new user; the space in "Cy Rus" is sent
    // as %20.
    h.server.on(QStringLiteral("addClient"), "yes");
    h.server.on(QStringLiteral("getClients"), clients("No", {{"Ann", ""}, {"Bob", ""}, {"Cy Rus", ""}}));
    h.server.on(QStringLiteral("getClientData"), record("Cy Rus"));
    h.prompts.input(QStringLiteral("Cy Rus"));
    QTest::mouseClick(&add, Qt::LeftButton);
    ASSERT_GE(h.server.requests().size(), 3u);
    EXPECT_EQ(h.server.requests()[0], "&addClient=yes&program=Tool&newName=Cy%20Rus" + tail());
    EXPECT_EQ(h.server.requests()[2], "&getClientData=yes&client=Cy%20Rus&program=Tool" + tail());
    EXPECT_EQ(userList().selectedName(), "Cy Rus");

    // Answering No to the confirmation sends no deleteClient.
    h.prompts.no();
    QTest::mouseClick(&remove, Qt::LeftButton);
    // A \r separates the question's two lines.
    EXPECT_EQ(h.prompts.questionTexts().back(),
              "Delete the selected user?\rAll the user's keys will also be deleted.");
    EXPECT_EQ(h.server.requestsOf(QStringLiteral("deleteClient")).size(), 0u);

    // Any answer other than "yes" and "no", here "?", gets the generic message.
    for (const auto& [status, message] : {std::pair{"no", "Error while deleting user."},
                                          std::pair{"?", "An error occured while deleting the user."}}) {
        h.server.on(QStringLiteral("deleteClient"), status);
        h.prompts.yes();
        QTest::mouseClick(&remove, Qt::LeftButton);
        EXPECT_EQ(h.prompts.messages().back().text, message);
    }
    h.server.clear();
    h.server.on(QStringLiteral("deleteClient"), "yes");
    h.prompts.yes();
    QTest::mouseClick(&remove, Qt::LeftButton);
    // A successful delete is followed only by a fresh list; no record is loaded, so loadedClientId
    // returns to -1.
    EXPECT_EQ(h.server.requests(), (Targets{"&deleteClient=yes&client=Cy%20Rus&program=Tool" + tail(),
                                            "&getClients=yes&program=Tool" + tail()}));
    EXPECT_EQ(h.main().status(), "Deleted user.");
    EXPECT_EQ(h.console->selection().loadedClientId, -1);
}

TEST_F(CatalogueUsersTest, CatalogueCopyAllThenPasteAllIntoAnotherUser)
{
    loadAnn();
    // popup() picks the entry of the options menu that the next click opens.
    h.prompts.popup(QStringLiteral("Copy All"));
    QTest::mouseClick(form().ui().options, Qt::LeftButton);
    // Copy All fills the copied-fields window without showing it.
    EXPECT_FALSE(h.windows().userCopied().isVisible());

    // Bob's record has only a name, an email and a ban.
    h.server.on(QStringLiteral("getClientData"),
                "[CLIENTINFO]\nclientID=43\nprogramID=7\nname=Bob\nemail=bob@example.com\nbanned=Yes\n");
    selectUser(QStringLiteral("Bob"));
    h.prompts.popup(QStringLiteral("Paste All"));
    QTest::mouseClick(form().ui().options, Qt::LeftButton);
    QStringList shown;
    for (QLineEdit* f : form().contactFields())
        shown << f->text();
    // Paste All keeps the current user's name and replaces every other contact field with Ann's
    // copied values, marking the record unsaved without saving it.
    EXPECT_EQ(shown, (QStringList{"Bob", "ann@example.com", "555 1234", "555 9876", "1 Main St",
                                  "Springfield", "OR", "97477", "US"}));
    EXPECT_FALSE(h.console->selection().recordSaved);
    EXPECT_TRUE(h.server.requestsOf(QStringLiteral("saveClient")).empty());

    // One field, after editing the copied text.
    h.windows().userCopied().ui().city->setText(QStringLiteral("Eugene"));
    h.prompts.popup(QStringLiteral("Paste City"));
    QTest::mouseClick(form().ui().options, Qt::LeftButton);
    // Paste City changes the city only; the state keeps the pasted value.
    EXPECT_EQ(form().ui().city->text(), "Eugene");
    EXPECT_EQ(form().ui().state->text(), "OR");
}

TEST_F(CatalogueUsersTest, CatalogueSendEmailAsksToSaveFirstAndEncodesTheAddress)
{
    loadAnn();
    QLabel& link = *form().ui().sendEmail;

    // An edit by the author makes the record unsaved: Yes saves and reloads, then the menu shows.
    QTest::keyClicks(form().ui().email, QStringLiteral("?cc=x@evil.example&body=hi"));
    // The typed text is appended to Ann's address; the scripted answers cover the save and the
    // reload that follows it.
    h.server.on(QStringLiteral("saveClient"), "yes");
    h.server.on(QStringLiteral("getClients"), clients("No", {{"Ann", "ann@example.com"}, {"Bob", ""}}));
    h.server.on(QStringLiteral("getClientData"), "[CLIENTINFO]\nclientID=42\nprogramID=7\nname=Ann\nemail="
                                                 "ann@example.com?cc=x@evil.example&body=hi\nbanned=No\n");
    // yes() answers the save question and popup() then picks the menu entry, in that order.
    h.prompts.yes().popup(QStringLiteral("Use External Program"));
    clickLink(link);
    EXPECT_EQ(h.prompts.questionTexts().front(),
              "Before sending an email, you must save the changes made to this user. Save changes?");
    EXPECT_EQ(h.server.requestsOf(QStringLiteral("saveClient")).size(), 1u);
    ASSERT_EQ(h.prompts.openedUrls().size(), 1u);
    // The '?', '=' and '&' of the typed text are percent-encoded in the mailto URL, so the whole
    // text stays in the address part and starts no query.
    EXPECT_EQ(h.prompts.openedUrls()[0].toString(QUrl::FullyEncoded),
              "mailto:ann@example.com%3Fcc%3Dx@evil.example%26body%3Dhi");

    // Saved: the menu comes straight away; "Send Email" opens the composer with this user ticked.
    EmailSenderWindow& composer = h.windows().emailSender();
    RecipientModel& model = *composer.ui().recipientModel;
    const QString typed = form().ui().email->text();
    // The composer's model gets three users, Ann's address being the one now in the form; all are
    // checked first, so finding only row 0 ticked shows the composer selects just the current
    // user.
    model.setUsers({"Ann", "Bob", "Cy"}, {typed, "", "cy@example.com"});
    model.setAllChecked(true);
    h.prompts.popup(QStringLiteral("Send Email"));
    clickLink(link);
    EXPECT_TRUE(composer.isVisible());
    // The composer opens with the main window disabled.
    EXPECT_FALSE(h.main().isEnabled());
    EXPECT_EQ(composer.ui().from->text(), "author@example.com");
    EXPECT_EQ(model.checkedRows(), QList<int>{0});
}

TEST_F(CatalogueUsersTest, CatalogueSendEmailOffersNothingAfterAFailedSave)
{
    loadAnn();
    // One typed character makes the record unsaved, so each click first asks to save.
    QTest::keyClicks(form().ui().email, QStringLiteral("x"));
    for (const FakeServer::Reply& reply :
         {FakeServer::Reply::text("no"), FakeServer::Reply::text("exists"), FakeServer::Reply::close()}) {
        // clearRecord empties the captured prompts, so each round's message count starts from
        // zero.
        h.prompts.clearRecord();
        h.server.on(QStringLiteral("saveClient"), reply);
        h.prompts.yes(); // save first; no menu may follow
        clickLink(*form().ui().sendEmail);
        // The only message is the save's error.
        EXPECT_EQ(h.prompts.messages().size(), 1u);
        EXPECT_TRUE(h.prompts.openedUrls().empty());
        EXPECT_FALSE(h.windows().emailSender().isVisible());
    }
    // With protocol 2 the save whose answer was lost is asked three times more.
    EXPECT_EQ(h.server.requestsOf(QStringLiteral("saveClient")).size(),
              AppHarness::protocol() == 2 ? 6u : 3u);
}

TEST_F(CatalogueUsersTest, CatalogueLookUpEncodesThePhoneInTheQuery)
{
    loadAnn();
    // The '+', '&', '=' and '#' each have a meaning inside a URL.
    form().ui().homePhone->setText(QStringLiteral("+1 555&x=1#2"));
    clickLink(*form().ui().lookUp);
    ASSERT_EQ(h.prompts.openedUrls().size(), 1u);
    const QUrl url = h.prompts.openedUrls()[0];
    // They are percent-encoded in the query, and decoding the q item gives back exactly the typed
    // number.
    EXPECT_EQ(url.toString(QUrl::FullyEncoded), "https://duckduckgo.com/?q=%2B1%20555%26x%3D1%232");
    EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), "+1 555&x=1#2");

    form().ui().homePhone->clear();
    // With no phone the link opens nothing, so the count stays at one.
    clickLink(*form().ui().lookUp);
    EXPECT_EQ(h.prompts.openedUrls().size(), 1u);
}

} // namespace
} // namespace nolt::test
