/*
 * Tests the two IP-record lists of a selected key: the one on the keys tab and the one in the ban
 * editor. Both are filled from the same "getIPList" answer, and each row carries its record's
 * identifier under Qt::UserRole. The editor opens from the tab and disables the main window until
 * it closes. Its add, save and delete requests send a row identifier with the client and program
 * identifiers. Each success reloads the user, selects the key again and then selects a row in the
 * editor through posted events.
 */
#include "keys_fixture.h"

#include "app/main_window.h"

namespace nolt::test {

namespace {

// Key "K1" of user "Ann" (client 7, program 3) with two IP records: 11 not overridden, 12 overridden in
// lower case, 13 overridden exactly.
class KeysIpTest : public KeysTest
{
protected:
    void SetUp() override
    {
        KeysTest::SetUp();
        // Two keys, so that K1 sits at row 1 and K0 gives another key to switch to.
        h.server.on(QStringLiteral("getClientData"),
                    userAnswer(QStringLiteral("Ann"), {key("K0"), key("K1")}));
        // Three records whose override flags are in exact case, lower case and exact Yes. These
        // decide which rows get the override colour and how the editor's choices match.
        h.server.on(QStringLiteral("getIPList"), "[IPS]\n" +
                                                     ipRecord(11, "1.1.1.1", "win a", "Yes", "No", "No") +
                                                     ipRecord(12, "2.2.2.2", "win b", "No", "no", "yes") +
                                                     ipRecord(13, "3.3.3.3", "", "No", "Yes", "Yes"));
        loadUser(QStringLiteral("Ann"));
        selectKey(1);
    }

    QTreeWidget& mainIps() const { return *tab().ui().ips; }
    QTreeWidget& editorIps() const { return *editor().ui().ips; }

    // Picks a row on the tab and clicks the button. The editor fills its fields through posted
    // events, so the helper waits until its IP field equals the row's first cell.
    void openEditorAt(int row)
    {
        mainIps().setCurrentItem(mainIps().topLevelItem(row));
        tab().ui().openBanEditor->click();
        ASSERT_TRUE(
            waitUntil([&] { return editor().ui().editIp->text() == mainIps().topLevelItem(row)->text(0); }));
    }
};

// Joins every cell with '|' so a whole row compares as one string.
QString rowText(const QTreeWidgetItem* item)
{
    QStringList cells;
    for (int column = 0; column < item->columnCount(); ++column)
        cells << item->text(column);
    return cells.join(QLatin1Char('|'));
}

} // namespace

TEST_F(KeysIpTest, KeysIpListsShowJoinedFlagsExactOverrideColourAndIdentifiers)
{
    // The list request names the key, user and program by text, not by identifier.
    EXPECT_EQ(last("getIPList"), target("&getIPList=yes&key=K1&client=Ann&program=Tool"));
    ASSERT_EQ(mainIps().topLevelItemCount(), 3);
    ASSERT_EQ(editorIps().topLevelItemCount(), 3);
    // The tab joins the three flags into one cell with " - ", while the editor keeps them in three
    // columns, shown exactly as sent.
    EXPECT_EQ(rowText(mainIps().topLevelItem(0)), QStringLiteral("1.1.1.1|win a|Yes - No - No"));
    EXPECT_EQ(rowText(editorIps().topLevelItem(1)), QStringLiteral("2.2.2.2|win b|No|no|yes"));
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(mainIps().topLevelItem(row)->data(0, Qt::UserRole).toInt(), 11 + row);
        EXPECT_EQ(editorIps().topLevelItem(row)->data(0, Qt::UserRole).toInt(), 11 + row);
        // Only record 13 has override set to exact "Yes"; record 12's "yes" leaves its row
        // uncoloured. The colour sits in the override column, which is 2 on the tab and 4 in the
        // editor.
        const bool coloured = row == 2;
        EXPECT_EQ(mainIps().topLevelItem(row)->background(2).color() == QColor(212, 188, 227), coloured)
            << row;
        EXPECT_EQ(editorIps().topLevelItem(row)->background(4).color() == QColor(212, 188, 227), coloured)
            << row;
    }
}

TEST_F(KeysIpTest, KeysEditorSelectionFillsChoicesIgnoringCaseAndEmptiesAddFields)
{
    openEditorAt(0);
    EXPECT_TRUE(editor().isVisible());
    // While the editor is open the main window stays disabled.
    EXPECT_FALSE(h.main().isEnabled());
    const BanEditorWindow::Controls& e = editor().ui();
    e.addIp->setText(QStringLiteral("9.9.9.9"));
    e.addWinUser->setText(QStringLiteral("someone"));

    // Record 12 holds "no" and "yes", yet the choices show "No" and "Yes", so the match ignores
    // case. Picking a row also empties both add fields.
    editorIps().setCurrentItem(editorIps().topLevelItem(1));
    EXPECT_EQ(e.editIp->text(), QStringLiteral("2.2.2.2"));
    EXPECT_EQ(e.editWinUser->text(), QStringLiteral("win b"));
    EXPECT_EQ(e.ipBanned->currentText(), QStringLiteral("No"));
    EXPECT_EQ(e.winUserBanned->currentText(), QStringLiteral("No"));
    EXPECT_EQ(e.overrideBans->currentText(), QStringLiteral("Yes"));
    EXPECT_TRUE(e.save->isEnabled());
    EXPECT_EQ(e.addIp->text(), QString());
    EXPECT_EQ(e.addWinUser->text(), QString());

    e.close->click();
    EXPECT_FALSE(editor().isVisible());
    EXPECT_TRUE(h.main().isEnabled());
}

TEST_F(KeysIpTest, KeysIpLoadFailureIsReported)
{
    h.server.on(QStringLiteral("getIPList"), QByteArray("no"));
    selectKey(0);
    EXPECT_EQ(h.prompts.messageTexts(),
              QStringList{QStringLiteral(
                  "An error occured while receiving IPs and Window Usernames that used the selected key.")});
    EXPECT_EQ(mainIps().topLevelItemCount(), 0);
}

TEST_F(KeysIpTest, KeysAddBanSendsEmptyUserNameButNothingWhenBothEmpty)
{
    openEditorAt(0);
    const BanEditorWindow::Controls& e = editor().ui();
    // With both add fields empty, nothing is sent and no message is shown.
    e.add->click();
    EXPECT_EQ(sent("addBan"), 0u);
    EXPECT_TRUE(h.prompts.messageTexts().isEmpty());

    // "no" and any other failing status give different texts; only "yes" counts as success.
    const std::pair<const char*, QString> failures[] = {{"no", "There was an error while adding the ban."},
                                                        {"huh", "Error occured while adding the ban."}};
    for (const auto& [status, text] : failures) {
        h.prompts.clearRecord();
        h.server.on(QStringLiteral("addBan"), QByteArray(status));
        e.addIp->setText(QStringLiteral("4.4.4.4"));
        e.add->click();
        EXPECT_EQ(h.prompts.messageTexts(), QStringList{text});
    }
    // An empty Windows user name is still sent, as an empty value, once an IP is given.
    EXPECT_EQ(last("addBan"),
              target("&addBan=yes&key=K1&newIP=4.4.4.4&newWinUsername=&clientID=7&programID=3"));

    // Success: the user reloads, the key is selected again and the editor selects the row after the former
    // last one, where the server lists the new record.
    h.server.on(QStringLiteral("addBan"), QByteArray("yes"));
    h.server.on(QStringLiteral("getIPList"), "[IPS]\n" + ipRecord(11, "1.1.1.1", "win a", "Yes", "No", "No") +
                                                 ipRecord(12, "2.2.2.2", "win b", "No", "no", "yes") +
                                                 ipRecord(13, "3.3.3.3", "", "No", "Yes", "Yes") +
                                                 ipRecord(14, "4.4.4.4", "", "No", "No", "No"));
    const size_t lists = sent("getIPList");
    h.prompts.clearRecord();
    e.add->click();
    // Before the add the list held rows 0 to 2. After the reload the editor selects row 3, which
    // holds the new record 4.4.4.4.
    ASSERT_TRUE(waitUntil([&] { return e.editIp->text() == QStringLiteral("4.4.4.4"); }));
    EXPECT_EQ(tab().ui().selectedKey->text(), QStringLiteral("K1"));
    // Exactly one more list request shows that a single reload ran.
    EXPECT_EQ(sent("getIPList"), lists + 1);
    EXPECT_TRUE(h.prompts.messageTexts().isEmpty());
}

TEST_F(KeysIpTest, KeysSaveBanNeedsAllThreeChoicesAndSendsTheRowIdentifier)
{
    openEditorAt(1);
    const BanEditorWindow::Controls& e = editor().ui();
    // Index 0 holds no state, so one of the three choices is unset and the save stops with a
    // message.
    e.winUserBanned->setCurrentIndex(0);
    e.save->click();
    EXPECT_EQ(
        h.prompts.messageTexts(),
        QStringList{QStringLiteral("Please select a ban state for the IP, Windows Username, and whether to "
                                   "override all ban states.")});
    EXPECT_EQ(sent("saveBan"), 0u);

    e.winUserBanned->setCurrentText(QStringLiteral("Yes"));
    const std::pair<const char*, QString> failures[] = {
        {"no", "There was an error while saving ban information."},
        {"eh", "An error occured while saving ban information."}};
    // As with add, "no" and other failing statuses are told apart.
    for (const auto& [status, text] : failures) {
        h.prompts.clearRecord();
        h.server.on(QStringLiteral("saveBan"), QByteArray(status));
        e.save->click();
        EXPECT_EQ(h.prompts.messageTexts(), QStringList{text});
    }
    // ipID is 12, the identifier stored on row 1 where the editor was opened, not the row index.
    EXPECT_EQ(last("saveBan"), target("&saveBan=yes&newBannedIP=No&newBannedWinUsername=Yes&newOverrideAll="
                                      "Yes&ipID=12&clientID=7&programID=3"));

    h.prompts.clearRecord();
    h.server.on(QStringLiteral("saveBan"), QByteArray("yes"));
    const size_t lists = sent("getIPList");
    e.save->click();
    // After the successful save, the reload selects the same row again.
    ASSERT_TRUE(waitUntil([&] { return e.editIp->text() == QStringLiteral("2.2.2.2"); }));
    EXPECT_EQ(sent("getIPList"), lists + 1);
    EXPECT_EQ(editorIps().currentItem(), editorIps().topLevelItem(1));
    EXPECT_TRUE(h.prompts.messageTexts().isEmpty());
}

TEST_F(KeysIpTest, KeysDeleteIpSendsTheIdentifierOfThatListsRow)
{
    h.server.on(QStringLiteral("deleteBan"), QByteArray("no"));
    // Row 0 of the tab's list holds record 11.
    mainIps().setCurrentItem(mainIps().topLevelItem(0));
    h.prompts.popup(QStringLiteral("Delete")).yes();
    emit mainIps().customContextMenuRequested(QPoint(3, 3));
    EXPECT_EQ(last("deleteBan"), target("&deleteBan=yes&key=K1&ipID=11&clientID=7&programID=3"));
    EXPECT_EQ(h.prompts.messageTexts(),
              QStringList{QStringLiteral("There was an error while deleting the IP.")});
    const ScriptedPrompts::Shown& question = h.prompts.shown().back();
    EXPECT_EQ(question.text, QStringLiteral("Delete the selected IP?"));
    EXPECT_EQ(question.icon, Icon::Question);
    // The confirmation defaults to No.
    EXPECT_FALSE(question.defaultYes);

    h.prompts.clearRecord();
    h.server.on(QStringLiteral("deleteBan"), QByteArray("odd"));
    // Row 2 of the editor's list sends record 13, so each list sends the identifier of its own
    // selected row.
    editorIps().setCurrentItem(editorIps().topLevelItem(2));
    h.prompts.popup(QStringLiteral("Delete")).yes();
    emit editorIps().customContextMenuRequested(QPoint(3, 3));
    EXPECT_EQ(last("deleteBan"), target("&deleteBan=yes&key=K1&ipID=13&clientID=7&programID=3"));
    EXPECT_EQ(h.prompts.messageTexts(),
              QStringList{QStringLiteral("An error occured while deleting the IP.")});

    // No sends nothing; Yes with "yes" reloads the user and the key's IP records.
    h.prompts.clearRecord();
    const size_t deletes = sent("deleteBan");
    // Answering No sends no request.
    h.prompts.popup(QStringLiteral("Delete")).no();
    emit editorIps().customContextMenuRequested(QPoint(3, 3));
    EXPECT_EQ(sent("deleteBan"), deletes);
    h.server.on(QStringLiteral("deleteBan"), QByteArray("yes"));
    const size_t lists = sent("getIPList");
    h.prompts.popup(QStringLiteral("Delete")).yes();
    emit editorIps().customContextMenuRequested(QPoint(3, 3));
    // The reload runs through posted events, so the test waits for the extra list request.
    ASSERT_TRUE(waitUntil([&] { return sent("getIPList") == lists + 1; }));
    EXPECT_EQ(tab().ui().selectedKey->text(), QStringLiteral("K1"));
    EXPECT_TRUE(h.prompts.messageTexts().isEmpty());
}

TEST_F(KeysIpTest, KeysBanEditorOpensOnlyForASelectedKey)
{
    // The key list's pop-up item opens the editor with no IP row selected.
    h.prompts.popup(QStringLiteral("Ban Editor"));
    emit tab().ui().keys->customContextMenuRequested(QPoint(3, 3));
    EXPECT_TRUE(editor().isVisible());
    EXPECT_EQ(editorIps().selectedItems().size(), 0);
    editor().ui().close->click();

    // A double click on a row opens the editor on that row; one on the empty part with no row selected
    // opens it with none.
    QWidget* viewport = mainIps().viewport();
    const QPoint onRow = mainIps().visualItemRect(mainIps().topLevelItem(2)).center();
    // As from the window system: the first click of the two selects the row.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, onRow);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, onRow);
    ASSERT_TRUE(editor().isVisible());
    EXPECT_FALSE(h.main().isEnabled());
    ASSERT_TRUE(waitUntil([&] { return editor().ui().editIp->text() == QStringLiteral("3.3.3.3"); }));
    EXPECT_EQ(editorIps().currentItem(), editorIps().topLevelItem(2));
    editor().ui().close->click();

    selectKey(0); // fresh lists, no row selected in either
    const QPoint below(4, viewport->height() - 4);
    // The point lies below every row, so no item is under it.
    ASSERT_EQ(mainIps().itemAt(below), nullptr);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, below);
    EXPECT_TRUE(editor().isVisible());
    QCoreApplication::processEvents();
    EXPECT_TRUE(editorIps().selectedItems().isEmpty());
    editor().ui().close->click();

    // A reload with only K0 leaves no key selected, so a double click on the empty list opens
    // nothing.
    h.server.on(QStringLiteral("getClientData"), userAnswer(QStringLiteral("Ann"), {key("K0")}));
    loadUser(QStringLiteral("Ann"));
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, below);
    EXPECT_FALSE(editor().isVisible());
}

} // namespace nolt::test

namespace nolt::test {

TEST_F(KeysIpTest, KeysClosingTheEditorForgetsTheRememberedRow)
{
    // Opening on row 1 and saving successfully makes the editor remember that row.
    openEditorAt(1);
    h.server.on(QStringLiteral("saveBan"), QByteArray("yes"));
    editor().ui().save->click();
    ASSERT_TRUE(waitUntil([&] { return editorIps().currentItem() == editorIps().topLevelItem(1); }));

    // close() acts like the window's close box and has to drop the remembered row.
    editor().close(); // the close box
    EXPECT_FALSE(editor().isVisible());
    EXPECT_TRUE(h.main().isEnabled());
    const size_t lists = sent("getIPList");
    // Selecting another key loads fresh lists. With the row forgotten, the editor selects nothing
    // and its fields stay empty.
    selectKey(0);
    ASSERT_EQ(sent("getIPList"), lists + 1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(editorIps().selectedItems().isEmpty());
    EXPECT_EQ(editor().ui().editIp->text(), QString());
}

TEST_F(KeysIpTest, KeysLogoutEmptiesTheKeyAreaAndLists)
{
    // Logout empties the hidden editor's list too, not only the tab's lists.
    emit h.console->loggedOut();
    EXPECT_EQ(tab().ui().keys->topLevelItemCount(), 0);
    EXPECT_EQ(mainIps().topLevelItemCount(), 0);
    EXPECT_EQ(editorIps().topLevelItemCount(), 0);
    EXPECT_EQ(tab().ui().selectedKey->text(), QString());
    EXPECT_FALSE(tab().ui().addKey->isEnabled());
    EXPECT_FALSE(tab().ui().save->isEnabled());
}

} // namespace nolt::test
