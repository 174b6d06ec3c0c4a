/*
 * Checks the offline activation item in a key's context menu. The item is visible only under
 * protocol 2 and opens a window for the selected key. The window sends nothing without a request
 * code, and each server answer becomes either a message or a saved license file. The fixture loads
 * Ann and selects her first key, and each test starts only once the tab shows that key. sentSince
 * then takes the requests made after a recorded count, which isolates what one click sent.
 */
#include "keys_fixture.h"

#include "keys/offline_activation_window.h"
#include "app/main_window.h"

#include <QAction>
#include <QDateEdit>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

namespace nolt::test {

// Key K1 of Ann (client 7, program 3) selected.
class OfflineActivationTest : public KeysTest
{
protected:
    void SetUp() override
    {
        KeysTest::SetUp();
        h.server.on(QStringLiteral("getClientData"),
                    userAnswer(QStringLiteral("Ann"), {key(QStringLiteral("K1"))}));
        loadUser(QStringLiteral("Ann"));
        selectKey(0);
        // The test body starts only once the tab's label reads K1, so the window opened from the
        // menu is for that key.
        ASSERT_TRUE(waitUntil([&] { return tab().ui().selectedKey->text() == QStringLiteral("K1"); }));
    }
    OfflineActivationWindow* window() const { return h.main().findChild<OfflineActivationWindow*>(); }
    // from must not exceed the number of requests already logged. A count of 5 taken before a
    // click and 6 after yields exactly the one request that click sent.
    std::vector<std::string> sentSince(std::size_t from) const
    {
        const auto all = h.server.requests();
        return {all.begin() + std::ptrdiff_t(from), all.end()};
    }
};

TEST_F(OfflineActivationTest, TheServersLicenseIsSavedForTheOwnerOnly)
{
    // Offered by a server of protocol 2 only; any other gets nothing new.
    h.prompts.popup(QString());
    emit tab().ui().keys->customContextMenuRequested(QPoint(5, 5));
    const bool offered = AppHarness::protocol() == 2;
    EXPECT_EQ(tab().keyMenu().offlineActivation->isVisible(), offered);
    if (!offered)
        return;

    // Counted before the window opens, so the empty-code click below can be shown to send nothing
    // at all.
    const std::size_t before = h.server.requests().size();
    tab().keyMenu().offlineActivation->trigger();
    OfflineActivationWindow* w = window();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->ui().key->text(), QStringLiteral("K1"));

    // Nothing goes out without a code.
    w->ui().save->click();
    EXPECT_EQ(h.prompts.messageTexts(),
              QStringList{QStringLiteral("Please paste the machine's request code.")});
    EXPECT_TRUE(sentSince(before).empty());

    const QByteArray license =
        "nolt-license-1\naccount=author@example.com\nprogram=Tool\nkey=K1\nmachine=abc\n"
        "expirationDate=0\nissued=1\nuntil=1893542400\nkeyID=0011223344556677\n"
        "signature=SIG=\n";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Ann.license"));
    struct Case
    {
        QByteArray answer;
        const char* message; // nullptr: saved
    };
    // Every round must send the same single request; only the answer differs. "no" and "odd" each
    // give their own message and write nothing. "yes" followed by the license bytes saves only
    // what follows the status line, so the file must equal license.
    for (const Case& c :
         {Case{"no", "The server did not sign a license for this key. A banned or expired key "
                     "gets none."},
          Case{"odd", "An error occured while making the license."}, Case{"yes\n" + license, nullptr}}) {
        h.prompts.clearRecord();
        h.server.on(QStringLiteral("activateOffline"), c.answer);
        // The pasted code carries spaces and a newline, and the request sends it trimmed to abc.
        // The chosen until date goes out as the number in the until field.
        w->ui().requestCode->setText(QStringLiteral("  abc \n"));
        w->ui().until->setDate(QDate(2030, 1, 1));
        // The save dialog is answered with the temporary path before each click, but only the
        // last, successful round writes there.
        h.prompts.saveFile(path);
        const std::size_t from = h.server.requests().size();
        w->ui().save->click();
        EXPECT_EQ(sentSince(from),
                  std::vector<std::string>{target("&activateOffline=yes&programID=3&clientID=7"
                                                  "&key=K1&requestCode=abc&until=1893542400")});
        EXPECT_EQ(h.prompts.messageTexts(),
                  c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList{});
    }
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), license);
    // Group and others may neither read nor write the license, so all four of these bits must be
    // clear.
    EXPECT_EQ(saved.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                     QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    EXPECT_EQ(h.main().status(), QStringLiteral("License Saved."));
    // Polled rather than checked once, since the window may go away only after the click has
    // returned.
    EXPECT_TRUE(waitUntil([&] { return window() == nullptr; })) << "the window closes once the file is saved";
}

} // namespace nolt::test
