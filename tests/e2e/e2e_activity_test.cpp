/*
 * Checks end to end that key checks sent to the server are counted in the activity window's
 * figures. It also checks that a key close to expiry is listed among the expiring keys and
 * preselects its user in the e-mail composer. Writes the console has no quick control for are sent
 * as raw form posts.
 */
#include "e2e_fixture.h"

#include "activity/activity_window.h"
#include "activity/expiring_window.h"
#include "common/codec.h"
#include "mail/email_sender_window.h"
#include "mail/recipient_model.h"

#include <QAction>
#include <QDateTime>

namespace nolt::test {
namespace {

class E2EActivity : public E2E
{
protected:
    // A write the console has no quick control for, sent as the console would (protocol 2).
    std::string post(const std::string& form)
    {
        // The form gets the account name and the MD5 hex of the password appended. A failed
        // request returns "(no answer)", so the caller's equality assertion shows it instead of
        // the test crashing.
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(30);
        const std::string credentials =
            "&username=author%40example.com&password=" + md5Hex(QString::fromLatin1(kPassword)).toStdString();
        auto result = client.Post("/NoltSystem/index.php?access=yes", form + credentials,
                                  "application/x-www-form-urlencoded");
        return result ? result->body : "(no answer)";
    }
};

TEST_F(E2EActivity, ChecksMadeThroughTheServerAreChartedAndExpiringKeysReachTheComposer)
{
    buildCatalogue();
    addUser(QStringLiteral("Bob"));
    addKey(QStringLiteral("KEY-2"));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The extra hour keeps the whole days left at 10 while the test runs, which the expiring row's
    // last column expects.
    const qint64 ends = now + 10 * 86400 + 3600; // ten whole days left however long the test takes
    ASSERT_EQ(post("saveKey=yes&newExpirationDate=" + std::to_string(ends) +
                   "&newUseAmount=Unlimited&newBanned=No&programID=1&clientID=1&key=KEY-1"),
              "yes");
    for (const char* who : {"clientID=1&newName=Ann&newEmail=ann%40example.com",
                            "clientID=2&newName=Bob&newEmail=bob%40example.com"})
        ASSERT_EQ(post(std::string("saveClient=yes&program=Tool&") + who +
                       "&newHomePhone=&newCellPhone=&newAddress=&newCity=&newState=&newZip=&newCountry=&"
                       "newBanned=No"),
                  "yes");

    // Together with the next three checks and the unknown key, today's bucket, index 29 of the 30
    // days, holds four ok checks and one unknownKey, from three new machines.
    ASSERT_EQ(checkKey("10.0.0.1", "win1"),
              "yes\n[CHECK]\nresult=ok\nexpirationDate=" + std::to_string(ends) + "\n");
    checkKey("10.0.0.1", "win1");
    checkKey("10.0.0.2", "win2");
    checkKey("10.0.0.3", "win3", "KEY-2");
    EXPECT_EQ(checkKey("10.9.9.9", "x", "NO-SUCH-KEY"), refused("unknown"));

    // The program again, so the user list holds the e-mail addresses saved above.
    selectProgram(QStringLiteral("Tool"));
    main().menus().activity->trigger();
    ASSERT_TRUE(waitUntil([&] { return windows().activity().isVisible(); }))
        << prompts.messageTexts().join(QLatin1Char('|')).toStdString();
    const ActivityFigures& f = windows().activity().figures();
    ASSERT_EQ(f.days, 30);
    ASSERT_EQ(f.results, (QStringList{"ok", "unknownKey"}));
    EXPECT_EQ(f.counts[0][29], 4);
    EXPECT_EQ(f.counts[1][29], 1);
    EXPECT_EQ(f.newMachines[29], 3);
    // Both checked keys appear, KEY-1 first with its three checks against the one for KEY-2.
    ASSERT_EQ(f.busiest.size(), 2);
    EXPECT_EQ(f.busiest[0].key, QStringLiteral("KEY-1"));
    EXPECT_EQ(f.busiest[0].checks, 3);

    main().menus().expiringKeys->trigger();
    ASSERT_TRUE(waitUntil([&] { return windows().expiring().isVisible(); }));
    EXPECT_EQ(
        rows(*windows().expiring().ui().keys),
        (std::vector<QStringList>{
            {"Ann", "KEY-1",
             QDateTime::fromSecsSinceEpoch(ends, Qt::UTC).toString(QStringLiteral("MM/dd/yy")), "10"}}));
    QTest::mouseClick(windows().expiring().ui().write, Qt::LeftButton);
    ASSERT_TRUE(windows().emailSender().isVisible());
    RecipientModel& recipients = *windows().emailSender().ui().recipientModel;
    QStringList ticked;
    // Only Ann, the holder of the one expiring key, is ticked, though Bob was also saved with an
    // address.
    for (int row : recipients.checkedRows())
        ticked << recipients.name(row);
    EXPECT_EQ(ticked, QStringList{QStringLiteral("Ann")});
    EXPECT_TRUE(prompts.messages().empty()) << prompts.messageTexts().join(QLatin1Char('|')).toStdString();
}

} // namespace
} // namespace nolt::test
