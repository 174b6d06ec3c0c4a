/*
 * Checks that client, program and IP-record identifiers above 32 bits reach every write request
 * digit for digit: those of the keys tab, the ban editor and the user form. Each identifier
 * travels from the loaded answers, through the selected key and its IP row, into the request
 * fields.
 */
#include "keys_fixture.h"

#include "catalogue/user_form_tab.h"
#include "app/main_window.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>

namespace nolt::test {

// Identifiers past 32 bits: a server may count that high, and a narrowed number names another record.
TEST_F(KeysTest, KeysIdentifiersWiderThan32BitsTravelBackUnchanged)
{
    const qint64 client = 4294967303; // 2^32 + 7
    const qint64 program = 4294967299;
    const qint64 ip = 8589934604;
    h.server.on(QStringLiteral("getClientData"),
                userAnswer(QStringLiteral("Ann"), {key(QStringLiteral("K1"))}, client, program));
    h.server.on(QStringLiteral("getIPList"), "[IPS]\n" + ipRecord(ip, "1.1.1.1", "win", "No", "No", "No"));
    // Every write answers "no", so no reload replaces the loaded record between steps.
    for (const char* command : {"saveKey", "addBan", "saveBan", "deleteBan", "saveClient"})
        h.server.on(QString::fromLatin1(command), QByteArray("no"));
    // Picked in the list, as the author does, so the user form can save too.
    QListView& users = *h.main().userList().ui().users;
    users.selectionModel()->select(users.model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
    selectKey(0);
    ASSERT_EQ(tab().ui().ips->topLevelItemCount(), 1);
    // Appended to each ban command after its own fields. Values this wide can only match if
    // nothing along the way cut them to 32 bits.
    const std::string ids = "&clientID=4294967303&programID=4294967299";

    tab().ui().save->click();
    EXPECT_EQ(last("saveKey"), target("&saveKey=yes&newExpirationDate=0&newUseAmount=5&newBanned=No&"
                                      "programID=4294967299&clientID=4294967303&key=K1"));

    tab().ui().ips->setCurrentItem(tab().ui().ips->topLevelItem(0));
    tab().ui().openBanEditor->click();
    // The editor fills its fields from the chosen row through posted events, so the test waits for
    // them.
    ASSERT_TRUE(waitUntil([&] { return editor().ui().editIp->text() == QStringLiteral("1.1.1.1"); }));
    editor().ui().addIp->setText(QStringLiteral("4.4.4.4"));
    editor().ui().add->click();
    EXPECT_EQ(last("addBan"), target("&addBan=yes&key=K1&newIP=4.4.4.4&newWinUsername=" + ids));
    editor().ui().save->click();
    EXPECT_EQ(last("saveBan"), target("&saveBan=yes&newBannedIP=No&newBannedWinUsername=No&newOverrideAll=No"
                                      "&ipID=8589934604" +
                                      ids));
    // The scripted pop-up picks "Delete" and then answers Yes to the confirmation.
    h.prompts.popup(QStringLiteral("Delete")).yes();
    emit editor().ui().ips->customContextMenuRequested(QPoint(3, 3));
    EXPECT_EQ(last("deleteBan"), target("&deleteBan=yes&key=K1&ipID=8589934604" + ids));
    editor().ui().close->click();

    h.main().userForm().ui().name->setText(QStringLiteral("Ann"));
    h.main().userForm().ui().ban->setCurrentText(QStringLiteral("No"));
    h.main().userForm().ui().save->click();
    ASSERT_EQ(sent("saveClient"), 1u);
    // Only the identifier part of the request is checked, because the other fields of the user
    // save are not fixed by this test.
    EXPECT_NE(last("saveClient").find("&program=Tool&clientID=4294967303&newName=Ann"), std::string::npos)
        << last("saveClient");
    h.prompts.clearRecord();
}

} // namespace nolt::test
