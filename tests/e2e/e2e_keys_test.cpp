/*
 * End-to-end tests of registration keys: the catalogue is built through the console's own windows,
 * key checks are sent to the server as a released program would send them, and the test then reads
 * what the console shows in the key table, the IP list, the overuse search and the ban editor.
 * E2EKeys adds helpers that reload user Ann of program Tool, report the ban editor's selected row
 * and cut the first key row down to its first six columns. Each test begins with buildCatalogue,
 * so the account, Tool, Ann and KEY-1 already exist on a fresh server database.
 */
#include "e2e_fixture.h"

#include <QSpinBox>

namespace nolt::test {
namespace {

// Writes every cell of every top-level row, each cell followed by "|" and each row ending in a
// newline, so a failed wait can print the whole table.
std::string dump(const QTreeWidget& tree)
{
    std::string out;
    for (int row = 0; row < tree.topLevelItemCount(); ++row) {
        for (int c = 0; c < tree.columnCount(); ++c)
            out += tree.topLevelItem(row)->text(c).toStdString() + "|";
        out += "\n";
    }
    return out;
}

class E2EKeys : public E2E
{
protected:
    // Selecting the program and then the user makes the console fetch Ann's record again, so rows
    // show what the server stored since; selectUser waits until a client id has loaded.
    void reloadAnn()
    {
        selectProgram(QStringLiteral("Tool"));
        selectUser(QStringLiteral("Ann"));
    }
    // Gives the top-level index of the first selected IP row in the ban editor, or -1 when nothing
    // is selected.
    int editorSelection() const
    {
        const QList<QTreeWidgetItem*> selected = banEditor().ips->selectedItems();
        return selected.isEmpty() ? -1 : banEditor().ips->indexOfTopLevelItem(selected.first());
    }
    QStringList keyRow() const
    {
        QStringList cells = rowTexts(keysTab().keys->topLevelItem(0));
        // Only these six columns are compared, so later columns of the key table never affect the
        // assertions; the table must already hold at least one row.
        return cells.mid(0, 6); // Key, Used, Amount, Count, Banned, First IP
    }
};

TEST_F(E2EKeys, ProgramUserAndKeyAddedInTheConsoleAreStoredByTheServer)
{
    buildCatalogue();
    EXPECT_EQ(programFrame().programs->count(), 1);
    EXPECT_EQ(programFrame().programs->currentText(), QStringLiteral("Tool"));
    EXPECT_EQ(main().userList().names(), QStringList{QStringLiteral("Ann")});
    EXPECT_EQ(keyRow(), (QStringList{"KEY-1", "No", "Unlimited", "0", "No", ""}));
    EXPECT_EQ(main().status(), QStringLiteral("Added Key."));

    // The same names again are refused by the server with the console's own texts.
    addProgram(QStringLiteral("Tool"));
    addUser(QStringLiteral("Ann"));
    addKey(QStringLiteral("KEY-1"));
    // One refusal per duplicate, in the order they were tried, each recorded as a prompt message
    // rather than a status text.
    EXPECT_EQ(prompts.messageTexts(),
              (QStringList{"You already have a program with this name created: Tool",
                           "You already have a user with this name for this program: Ann",
                           "The same key already exists for this user in this program."}));

    // A fresh console session sees the same records after logging in again.
    prompts.clearRecord();
    // The login runs again over the same app, and the program count and key row must come back
    // from the server.
    showLogin(QString::fromLatin1(kAccount), QString::fromLatin1(kPassword));
    login().login->click();
    ASSERT_TRUE(main().isEnabled());
    ASSERT_EQ(programFrame().programs->count(), 1);
    reloadAnn();
    EXPECT_EQ(keyRow(), (QStringList{"KEY-1", "No", "Unlimited", "0", "No", ""}));
}

TEST_F(E2EKeys, KeyChecksFromFiveIpsShowInTheConsoleAndTheOveruseSearchFindsTheKey)
{
    buildCatalogue();
    // The unknown key is refused and adds nothing, so Ann's count below comes from the six checks
    // of KEY-1 only.
    EXPECT_EQ(checkKey("10.9.9.9", "x", "NO-SUCH-KEY"), refused("unknown"));
    checkFromFiveIps();
    // A second check from a known machine adds no IP record.
    ASSERT_EQ(checkKey("10.0.0.1", "win1"), allowed());

    reloadAnn();
    ASSERT_TRUE(waitUntil([&] { return keysTab().keys->topLevelItemCount() == 1; }));
    // Worked: five checks from new addresses plus one repeat give a count of 6; Used turns Yes and
    // First IP is the earliest caller, 10.0.0.1.
    EXPECT_EQ(keyRow(), (QStringList{"KEY-1", "Yes", "Unlimited", "6", "No", "10.0.0.1"}));
    selectKey(QStringLiteral("KEY-1"));
    ASSERT_TRUE(waitUntil([&] { return keysTab().ips->topLevelItemCount() == 5; }));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(rowTexts(keysTab().ips->topLevelItem(i)),
                  (QStringList{QStringLiteral("10.0.0.%1").arg(i + 1), QStringLiteral("win%1").arg(i + 1),
                               "No - No - No"}));

    QTest::mouseClick(userPanel().keyOveruse, Qt::LeftButton);
    ASSERT_TRUE(windows().overuse().isVisible());
    struct Case
    {
        int leastAmount;
        std::vector<QStringList> found;
    };
    // The search reports 5 for KEY-1, matching its five IP records rather than its count of 6, so
    // a minimum of 5 finds it and a minimum of 6 finds nothing.
    for (const Case& c : {Case{5, {{"Ann", "KEY-1", "5"}}}, Case{6, {}}}) {
        overuse().minimum->setValue(c.leastAmount);
        QTest::mouseClick(overuse().search, Qt::LeftButton);
        EXPECT_EQ(rows(*overuse().results), c.found) << c.leastAmount;
    }
    EXPECT_TRUE(prompts.messages().empty()) << prompts.messageTexts().join(QLatin1Char('|')).toStdString();
    QTest::mouseClick(overuse().cancel, Qt::LeftButton);
    EXPECT_FALSE(windows().overuse().isVisible());
}

TEST_F(E2EKeys, AnIpBannedInTheBanEditorIsRefusedAtItsNextKeyCheck)
{
    buildCatalogue();
    checkFromFiveIps();
    reloadAnn();
    selectKey(QStringLiteral("KEY-1"));
    ASSERT_TRUE(waitUntil([&] { return keysTab().ips->topLevelItemCount() == 5; }));

    QTreeWidget& ips = *keysTab().ips;
    ips.setCurrentItem(ips.topLevelItem(2));
    QTest::mouseClick(keysTab().openBanEditor, Qt::LeftButton);
    ASSERT_TRUE(windows().banEditor().isVisible());
    ASSERT_TRUE(waitUntil([&] { return banEditor().editIp->text() == QStringLiteral("10.0.0.3"); }));
    EXPECT_EQ(banEditor().editWinUser->text(), QStringLiteral("win3"));
    banEditor().ipBanned->setCurrentText(QStringLiteral("Yes"));
    banEditor().winUserBanned->setCurrentText(QStringLiteral("No"));
    banEditor().overrideBans->setCurrentText(QStringLiteral("No"));
    QTest::mouseClick(banEditor().save, Qt::LeftButton);
    EXPECT_TRUE(prompts.messages().empty()) << prompts.messageTexts().join(QLatin1Char('|')).toStdString();
    // The editor refills from the server after saving; column 2 of row 2 turning Yes shows the
    // save landed.
    ASSERT_TRUE(waitUntil(
        [&] { return rows(*banEditor().ips).size() == 5u && rows(*banEditor().ips)[2][2] == "Yes"; }));
    EXPECT_EQ(rows(*banEditor().ips)[2], (QStringList{"10.0.0.3", "win3", "Yes", "No", "No"}));
    // After the reload the editor selects the saved row again, and its choices come from the record.
    ASSERT_TRUE(
        waitUntil([&] { return editorSelection() == 2 && banEditor().editIp->text() == "10.0.0.3"; }));
    EXPECT_EQ(banEditor().ipBanned->currentText(), QStringLiteral("Yes"));

    // The banned address is refused whatever Windows user calls from it; the others still run.
    EXPECT_EQ(checkKey("10.0.0.3", "win3"), refused("ipBanned"));
    EXPECT_EQ(checkKey("10.0.0.3", "someone"), refused("ipBanned"));
    EXPECT_EQ(checkKey("10.0.0.4", "win4"), allowed());

    // Overriding the bans on that record lets exactly that machine run again. The refused caller
    // "someone" got a record of its own, listed last after the reload.
    banEditor().overrideBans->setCurrentText(QStringLiteral("Yes"));
    QTest::mouseClick(banEditor().save, Qt::LeftButton);
    // The refused call from "someone" made a sixth record, so wait for six rows and the override
    // (column 4) on row 2 before checking again.
    ASSERT_TRUE(waitUntil([&] {
        return rows(*banEditor().ips).size() == 6u && rows(*banEditor().ips)[2][4] == "Yes";
    })) << dump(*banEditor().ips)
        << prompts.messageTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(rows(*banEditor().ips)[5], (QStringList{"10.0.0.3", "someone", "No", "No", "No"}));
    EXPECT_EQ(checkKey("10.0.0.3", "win3"), allowed());
    // The override belongs to the win3 record alone, so "someone" on the same banned address is
    // still refused.
    EXPECT_EQ(checkKey("10.0.0.3", "someone"), refused("ipBanned"));
    EXPECT_TRUE(prompts.messages().empty()) << prompts.messageTexts().join(QLatin1Char('|')).toStdString();
    QTest::mouseClick(banEditor().close, Qt::LeftButton);
}

} // namespace
} // namespace nolt::test
