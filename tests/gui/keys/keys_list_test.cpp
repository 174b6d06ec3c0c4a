/*
 * Tests the key list of the keys tab and its buttons. It covers how key records show with
 * exact-case colours and dates, the key-count line, and what a selection fills and requests. It
 * also covers the checks, requests and texts of saving, adding and deleting keys. A successful
 * save, add or delete reloads the user through the catalogue. After a save, a posted event selects
 * the saved key again by its text, or else its former row.
 */
#include "keys_fixture.h"

#include "app/main_window.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>

namespace nolt::test {

namespace {

// An invalid colour, returned when an item sets no background, so it never equals a set colour.
const QColor kNoColour;

QColor background(const QTreeWidgetItem* item, int column)
{
    // Reads the raw role so that a missing brush is told apart from a set one.
    const QVariant brush = item->data(column, Qt::BackgroundRole);
    return brush.isValid() ? brush.value<QBrush>().color() : kNoColour;
}

} // namespace

TEST_F(KeysTest, KeysListShowsRecordsWithExactYesColoursAndDates)
{
    // Nine values per record. K-1 has an exact "Yes" in every flag, K-2 has lower-case "yes" and
    // empty fields, and K-3 has "No" and a time in seconds.
    h.server.on(QStringLiteral("getClientData"),
                userAnswer(QStringLiteral("Ann"),
                           {{"K-1", "3", "Unlimited", "4", "Yes", "10.0.0.1", "Yes", "0", "Yes"},
                            {"K-2", "0", "5", "0", "yes", "", "yes", "", "yes"},
                            {"K-3", "1", "7", "2", "No", "10.0.0.3", "No", "1700000000", "No"}}));
    loadUser(QStringLiteral("Ann"));

    QTreeWidget* keys = tab().ui().keys;
    ASSERT_EQ(keys->topLevelItemCount(), 3);
    // Seven columns are shown from the nine values. Expiration "0" shows "Never", an empty value
    // shows the epoch date 01/01/70, and 1700000000 seconds falls on 14 November 2023, shown as
    // 11/14/23.
    const QStringList expected[] = {{"K-1", "3", "Unlimited", "4", "Yes", "10.0.0.1", "Never"},
                                    {"K-2", "0", "5", "0", "yes", "", "01/01/70"},
                                    {"K-3", "1", "7", "2", "No", "10.0.0.3", "11/14/23"}};
    for (int row = 0; row < 3; ++row) {
        QStringList shown;
        for (int column = 0; column < 7; ++column)
            shown << keys->topLevelItem(row)->text(column);
        EXPECT_EQ(shown, expected[row]) << row;
    }
    const QTreeWidgetItem* coloured = keys->topLevelItem(0);
    // Only an exact "Yes" colours a cell, and each flag has its own colour: for K-1 these land in
    // columns 4, 0 and 6.
    EXPECT_EQ(background(coloured, 4), QColor(251, 129, 109));
    EXPECT_EQ(background(coloured, 0), QColor(254, 255, 148));
    EXPECT_EQ(background(coloured, 6), QColor(255, 204, 179));
    for (int column = 0; column < 7; ++column)
        EXPECT_EQ(background(keys->topLevelItem(1), column), kNoColour)
            << "lower-case yes, column " << column;
    // Add needs only a loaded user; save waits until a key is selected.
    EXPECT_TRUE(tab().ui().addKey->isEnabled());
    EXPECT_FALSE(tab().ui().save->isEnabled());
}

TEST_F(KeysTest, KeysCountLineUsesSingularOnlyForOneKey)
{
    // Only a count of one takes the singular; zero takes the plural.
    const std::pair<int, QString> cases[] = {{0, "Ann (0 keys)"}, {1, "Ann (1 key)"}, {2, "Ann (2 keys)"}};
    for (const auto& [count, line] : cases) {
        QList<QStringList> records;
        for (int i = 0; i < count; ++i)
            records << key(QStringLiteral("K%1").arg(i));
        h.server.on(QStringLiteral("getClientData"), userAnswer(QStringLiteral("Ann"), records));
        loadUser(QStringLiteral("Ann"));
        EXPECT_EQ(tab().ui().keys->topLevelItemCount(), count);
        EXPECT_EQ(h.main().userList().ui().loadedUser->text(), line);
    }
    // An answer without a [KEYS] section counts as zero keys and empties the list left by the
    // earlier load.
    h.server.on(QStringLiteral("getClientData"), QByteArray("[CLIENTINFO]\nname = Ann\n"));
    loadUser(QStringLiteral("Ann"));
    EXPECT_EQ(tab().ui().keys->topLevelItemCount(), 0);
    EXPECT_EQ(h.main().userList().ui().loadedUser->text(), QStringLiteral("Ann (0 keys)"));
}

TEST_F(KeysTest, KeysSelectionFillsDetailsAndLoadsExpirationThenIpsOnce)
{
    h.server.on(QStringLiteral("getClientData"),
                userAnswer(QStringLiteral("Ann"),
                           {key(QStringLiteral("K 1"), QStringLiteral("unlimited"), QStringLiteral("yes")),
                            key(QStringLiteral("K2"), QStringLiteral("12"))}));
    h.server.on(QStringLiteral("getKeyExpiration"), QByteArray("1700000000\n"));
    loadUser(QStringLiteral("Ann"));
    // Clearing the recorded requests leaves only the selection's requests for the exact comparison
    // below.
    h.server.clear();
    h.server.on(QStringLiteral("getKeyExpiration"), QByteArray("1700000000\n"));
    h.server.on(QStringLiteral("getIPList"), QByteArray("[IPS]\n"));

    selectKey(0);
    const RegKeysTab::Controls& k = tab().ui();
    EXPECT_EQ(k.selectedKey->text(), QStringLiteral("K 1"));
    EXPECT_EQ(k.firstIp->text(), QStringLiteral("10.0.0.1"));
    // "unlimited" matches the "Unlimited" choice whatever its case, but ban "yes" matches neither
    // Yes nor No, so the ban choice stays empty.
    EXPECT_EQ(k.useAmount->currentText(), QStringLiteral("Unlimited"));
    EXPECT_EQ(k.ban->currentText(), QString()) << "only exact Yes or No is chosen";
    EXPECT_TRUE(k.expires->isChecked());
    // The answer 1700000000 is a time in seconds. It ticks the box and sets the picker to
    // 2023-11-14.
    EXPECT_EQ(k.expiration->date(), QDate(2023, 11, 14));
    EXPECT_TRUE(k.save->isEnabled());
    EXPECT_TRUE(k.openBanEditor->isEnabled());
    // Expiration is asked for before the IP list, and the space in "K 1" is sent percent-encoded
    // as %20.
    const std::vector<std::string> expected{target("&getKeyExpiration=yes&key=K%201&client=Ann&program=Tool"),
                                            target("&getIPList=yes&key=K%201&client=Ann&program=Tool")};
    EXPECT_EQ(h.server.requests(), expected);

    selectKey(1);
    EXPECT_EQ(k.useAmount->currentText(), QStringLiteral("12"));
    EXPECT_EQ(k.ban->currentText(), QStringLiteral("No"));
    // Running the posted events first shows that no second round of requests follows. That makes
    // two expiration requests in all, one per selection.
    QCoreApplication::processEvents();
    EXPECT_EQ(sent("getKeyExpiration"), 2u) << "an author's selection runs the steps once";
}

TEST_F(KeysTest, KeysExpirationFailureStillLoadsIps)
{
    h.server.on(QStringLiteral("getClientData"),
                userAnswer(QStringLiteral("Ann"), {key(QStringLiteral("K1"))}));
    loadUser(QStringLiteral("Ann"));
    // An empty reply counts as a failed expiration request.
    h.server.on(QStringLiteral("getKeyExpiration"), FakeServer::Reply::empty());

    selectKey(0);
    EXPECT_EQ(h.prompts.messageTexts(),
              QStringList{QStringLiteral("Error receiving expiration date information.")});
    EXPECT_EQ(h.prompts.messages().front().icon, Icon::Error);
    EXPECT_FALSE(tab().ui().expires->isChecked());
    // The IP list is still requested after that failure.
    EXPECT_EQ(sent("getIPList"), 1u);
}

TEST_F(KeysTest, KeysSaveWithBothChoicesEmptyShowsBothMessagesAndSendsNothing)
{
    h.server.on(QStringLiteral("getClientData"),
                userAnswer(QStringLiteral("Ann"),
                           {key(QStringLiteral("K1"), QStringLiteral("999"), QStringLiteral("maybe"))}));
    loadUser(QStringLiteral("Ann"));
    selectKey(0);
    h.server.clear();

    tab().ui().save->click();
    EXPECT_EQ(h.prompts.messageTexts(), (QStringList{QStringLiteral("Please select a use amount."),
                                                     QStringLiteral("Please select a ban state.")}));
    // Nothing at all leaves for the server, not even a partial request.
    EXPECT_EQ(h.server.count(), 0u);
}

TEST_F(KeysTest, KeysSaveFailuresUseTheReversedTexts)
{
    // "no" and an empty status give one text; any other status gives the other.
    const std::pair<const char*, QString> cases[] = {
        {"no", "An error occured while saving the key."},
        {"maybe", "There was an error that occured while saving the key."},
        {"", "An error occured while saving the key."}};
    h.server.on(QStringLiteral("getClientData"),
                userAnswer(QStringLiteral("Ann"), {key(QStringLiteral("K1"))}));
    // The loaded 1700000000 comes back unchanged as newExpirationDate.
    h.server.on(QStringLiteral("getKeyExpiration"), QByteArray("1700000000"));
    loadUser(QStringLiteral("Ann"));
    selectKey(0);
    for (const auto& [status, text] : cases) {
        h.prompts.clearRecord();
        h.server.on(QStringLiteral("saveKey"), QByteArray(status));
        tab().ui().save->click();
        EXPECT_EQ(h.prompts.messageTexts(), QStringList{text}) << status;
    }
    EXPECT_EQ(last("saveKey"), target("&saveKey=yes&newExpirationDate=1700000000&newUseAmount=5&newBanned=No&"
                                      "programID=3&clientID=7&key=K1"));
    // Only the first load asked for the user; none of the three failures started a reload.
    EXPECT_EQ(sent("getClientData"), 1u) << "a failed save reloads nothing";
}

// The picker's date counts only while its box is on: a key that never expires shows it greyed until the
// box is ticked, and a date picked then is what the save sends.
TEST_F(KeysTest, KeysExpirationDateCountsOnlyWhileItsBoxIsOn)
{
    h.server.on(QStringLiteral("getClientData"),
                userAnswer(QStringLiteral("Ann"), {key(QStringLiteral("K1"))}));
    h.server.on(QStringLiteral("saveKey"), QByteArray("no"));
    loadUser(QStringLiteral("Ann"));
    selectKey(0);
    const RegKeysTab::Controls& k = tab().ui();
    // Expiration "0" leaves the box off and the picker disabled, while the box itself stays
    // usable.
    EXPECT_FALSE(k.expires->isChecked());
    EXPECT_TRUE(k.expires->isEnabled());
    EXPECT_FALSE(k.expiration->isEnabled());

    k.expires->setChecked(true);
    EXPECT_TRUE(k.expiration->isEnabled());
    k.expiration->setDate(QDate(2030, 6, 1));
    k.save->click();
    // 1906502400 is 2030-06-01 at midnight UTC, in seconds since 1970.
    EXPECT_EQ(last("saveKey"), target("&saveKey=yes&newExpirationDate=1906502400&newUseAmount=5&newBanned=No&"
                                      "programID=3&clientID=7&key=K1"));

    k.expires->setChecked(false);
    EXPECT_FALSE(k.expiration->isEnabled());
    k.save->click();
    // With the box off the save sends 0, whatever date the picker still holds.
    EXPECT_EQ(last("saveKey"), target("&saveKey=yes&newExpirationDate=0&newUseAmount=5&newBanned=No&"
                                      "programID=3&clientID=7&key=K1"));

    // Without a selected key both controls are disabled.
    tab().ui().keys->clearSelection();
    EXPECT_FALSE(k.expires->isEnabled());
    EXPECT_FALSE(k.expiration->isEnabled());
}

TEST_F(KeysTest, KeysSaveReselectsTheSavedKeyAfterTheReloadReordersIt)
{
    // The three queued answers are used in order: the first load, then the reload after each of
    // the two saves.
    h.server.queue(
        QStringLiteral("getClientData"),
        FakeServer::Reply::text(userAnswer(QStringLiteral("Ann"), {key("A"), key("B"), key("C")})));
    h.server.queue(
        QStringLiteral("getClientData"),
        FakeServer::Reply::text(userAnswer(QStringLiteral("Ann"), {key("B"), key("C"), key("A")})));
    h.server.queue(
        QStringLiteral("getClientData"),
        FakeServer::Reply::text(userAnswer(QStringLiteral("Ann"), {key("A"), key("C"), key("D")})));
    h.server.on(QStringLiteral("saveKey"), QByteArray("yes"));
    loadUser(QStringLiteral("Ann"));
    // Row 1 is key B.
    selectKey(1);
    tab().ui().expires->setChecked(false);
    tab().ui().useAmount->setCurrentText(QStringLiteral("Unlimited"));
    tab().ui().ban->setCurrentText(QStringLiteral("Yes"));

    tab().ui().save->click();
    EXPECT_EQ(last("saveKey"), target("&saveKey=yes&newExpirationDate=0&newUseAmount=Unlimited&newBanned=Yes&"
                                      "programID=3&clientID=7&key=B"));
    // A successful save reloads the user by client and program name.
    EXPECT_EQ(last("getClientData"), target("&getClientData=yes&client=Ann&program=Tool"));
    EXPECT_EQ(h.main().status(), QStringLiteral("Key Saved."));
    // The reselection is posted, so at this point only the first selection's expiration request
    // exists.
    EXPECT_EQ(sent("getKeyExpiration"), 1u)
        << "the re-selected key loads after the save handler has finished";
    ASSERT_TRUE(waitUntil([&] { return sent("getKeyExpiration") == 2; }));
    EXPECT_EQ(tab().ui().selectedKey->text(), QStringLiteral("B"));
    // In the second answer B moved to row 0, and it is found there by its text.
    EXPECT_EQ(tab().ui().keys->currentItem(), tab().ui().keys->topLevelItem(0));
    EXPECT_EQ(last("getKeyExpiration"), target("&getKeyExpiration=yes&key=B&client=Ann&program=Tool"));

    // The saved key is gone from the next answer: the former row position is selected instead.
    tab().ui().useAmount->setCurrentText(QStringLiteral("3"));
    tab().ui().ban->setCurrentText(QStringLiteral("No"));
    // The third answer lacks B, so the former row 0 is selected again, and it now holds A.
    tab().ui().save->click();
    ASSERT_TRUE(waitUntil([&] { return sent("getKeyExpiration") == 3; }));
    EXPECT_EQ(tab().ui().selectedKey->text(), QStringLiteral("A"));
    QCoreApplication::processEvents();
    EXPECT_EQ(sent("getKeyExpiration"), 3u) << "the chained selection runs once";
}

TEST_F(KeysTest, KeysAddRefusesWithoutProgramUserOrKey)
{
    // Enabled by hand so that the clicks reach the handler's own checks; the first refusal is for
    // no loaded user.
    tab().ui().addKey->setEnabled(true);
    tab().ui().addKey->click();
    h.server.on(QStringLiteral("getClientData"), userAnswer(QStringLiteral("Ann"), {}));
    loadUser(QStringLiteral("Ann"));
    // The second refusal: a user is loaded but the new-key field is empty.
    tab().ui().addKey->click();
    // With its signals blocked, clearing the program choice runs no program handler before the
    // third refusal, which is for no program.
    h.main().programFrame().ui().programs->blockSignals(true);
    h.main().programFrame().ui().programs->setCurrentIndex(-1);
    tab().ui().newKey->setText(QStringLiteral("NEW"));
    tab().ui().addKey->click();
    EXPECT_EQ(h.prompts.messageTexts(),
              (QStringList{QStringLiteral("You must select a user to generate a key for."),
                           QStringLiteral("You must first generate a key before you add one."),
                           QStringLiteral("You must select a program to generate a key for.")}));
    EXPECT_EQ(sent("addKey"), 0u);
}

TEST_F(KeysTest, KeysAddAfterAFailedUserLoadAddsToTheSelectedUser)
{
    h.server.on(QStringLiteral("getClientData"), FakeServer::Reply::empty());
    h.server.on(QStringLiteral("addKey"), QByteArray("no"));
    QListView& users = *h.main().userList().ui().users;
    // Selecting Bob requests his record, and the empty reply makes that load fail.
    users.selectionModel()->select(users.model()->index(1, 0), QItemSelectionModel::ClearAndSelect);
    ASSERT_EQ(sent("getClientData"), 1u);
    EXPECT_EQ(h.main().userList().selectedName(), QStringLiteral("Bob"));
    // Add stays enabled after the failed load and sends to the name selected in the list.
    EXPECT_TRUE(tab().ui().addKey->isEnabled());
    tab().ui().newKey->setText(QStringLiteral("NEW"));
    tab().ui().addKey->click();
    EXPECT_EQ(last("addKey"), target("&addKey=yes&key=NEW&program=Tool&client=Bob"));
    EXPECT_EQ(h.prompts.messageTexts(),
              (QStringList{QStringLiteral("Error while getting user info."),
                           QStringLiteral("There was an error while adding the key.")}));
}

TEST_F(KeysTest, KeysAddJudgesEveryStatus)
{
    struct Case
    {
        const char* status;
        QStringList messages;
        bool reloads;
    };
    // "no" and "exists" have their own texts, and any other status except "yes" passes silently.
    // Only "yes" reloads the user and empties the new-key field.
    const Case cases[] = {{"no", {"There was an error while adding the key."}, false},
                          {"exists", {"The same key already exists for this user in this program."}, false},
                          {"later", {}, false},
                          {"yes", {}, true}};
    h.server.on(QStringLiteral("getClientData"), userAnswer(QStringLiteral("Ann"), {key("K1")}));
    loadUser(QStringLiteral("Ann"));
    for (const Case& c : cases) {
        h.prompts.clearRecord();
        const size_t loads = sent("getClientData");
        h.server.on(QStringLiteral("addKey"), QByteArray(c.status));
        tab().ui().newKey->setText(QStringLiteral("N&1"));
        tab().ui().addKey->click();
        // The '&' in the key is percent-encoded as %26, so it cannot start another field.
        EXPECT_EQ(last("addKey"), target("&addKey=yes&key=N%261&program=Tool&client=Ann"));
        EXPECT_EQ(h.prompts.messageTexts(), c.messages) << c.status;
        EXPECT_EQ(sent("getClientData"), loads + (c.reloads ? 1 : 0)) << c.status;
        EXPECT_EQ(tab().ui().newKey->text(), c.reloads ? QString() : QStringLiteral("N&1")) << c.status;
    }
    // The status line holds the text of the one success.
    EXPECT_EQ(h.main().status(), QStringLiteral("Added Key."));
}

TEST_F(KeysTest, KeysDeleteAsksThenJudgesEveryStatus)
{
    h.server.on(QStringLiteral("getClientData"), userAnswer(QStringLiteral("Ann"), {key("K1"), key("K2")}));
    loadUser(QStringLiteral("Ann"));
    // Enabled by hand with no key selected, so the click reaches the selection check.
    tab().ui().remove->setEnabled(true);
    tab().ui().remove->click();
    EXPECT_EQ(h.prompts.messageTexts(),
              QStringList{QStringLiteral("You must first select a key to delete.")});

    selectKey(1);
    h.prompts.no();
    tab().ui().remove->click();
    EXPECT_EQ(sent("deleteKey"), 0u);
    ASSERT_FALSE(h.prompts.shown().empty());
    EXPECT_EQ(h.prompts.shown().back().text, QStringLiteral("Delete selected key?"));
    // A warning icon, where the IP delete asks with a question icon.
    EXPECT_EQ(h.prompts.shown().back().icon, Icon::Warning);

    // "no" and any other failing status give different texts.
    const std::pair<const char*, QString> failures[] = {{"no", "Error deleting key."},
                                                        {"odd", "An error occured while deleting key."}};
    for (const auto& [status, text] : failures) {
        h.prompts.clearRecord();
        h.server.on(QStringLiteral("deleteKey"), QByteArray(status));
        h.prompts.yes();
        tab().ui().remove->click();
        EXPECT_EQ(h.prompts.messageTexts(), QStringList{text});
    }

    // The key list's pop-up item "Delete Key" deletes too, and a success reloads the user.
    h.prompts.clearRecord();
    h.server.on(QStringLiteral("deleteKey"), QByteArray("yes"));
    h.prompts.popup(QStringLiteral("Delete Key")).yes();
    emit tab().ui().keys->customContextMenuRequested(QPoint(5, 5));
    // The pop-up delete sends K2, the key still selected at row 1.
    EXPECT_EQ(last("deleteKey"), target("&deleteKey=yes&key=K2&client=Ann&program=Tool"));
    EXPECT_EQ(h.main().status(), QStringLiteral("Deleted Key."));
    // Two loads in all: the first one plus the reload after this success.
    EXPECT_EQ(sent("getClientData"), 2u);
    EXPECT_TRUE(h.prompts.messageTexts().isEmpty());
}

} // namespace nolt::test
