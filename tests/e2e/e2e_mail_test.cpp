/*
 * An end-to-end mail test. The E2EMail fixture adds two helpers to the shared E2E harness: one
 * stores an address on whichever user the main window has loaded by driving the user form, and one
 * reads the outbox file in the test's data directory. The test builds the catalogue, gives two
 * users addresses and gives Bob two keys. It then opens the composer from the user panel, sends
 * one message with placeholders, and checks the outbox text for each recipient's own address, name
 * and keys.
 */
#include "e2e_fixture.h"

#include "catalogue/user_form_tab.h"
#include "mail/email_sender_window.h"
#include "mail/recipient_model.h"

#include <QFile>
#include <QPlainTextEdit>

namespace nolt::test {
namespace {

class E2EMail : public E2E
{
protected:
    // Gives the loaded user an address and saves the record through the form.
    void saveEmail(const QString& address)
    {
        // The form acts on the record that is loaded now, so callers must select the user first.
        // The second call in the test relies on addUser having left Bob selected.
        const UserFormTab::Controls& form = main().userForm().ui();
        form.email->setText(address);
        // The ban choice is found by its text rather than by a fixed index, so the record is saved
        // unbanned whatever order the combo lists its entries in.
        form.ban->setCurrentIndex(form.ban->findText(QStringLiteral("No")));
        QTest::mouseClick(form.save, Qt::LeftButton);
        // Any prompt after Save fails the helper, and the joined prompt texts are printed so the
        // failure shows what the application said.
        ASSERT_TRUE(prompts.messages().empty())
            << prompts.messageTexts().join(QLatin1Char('|')).toStdString();
    }

    QByteArray outbox() const
    {
        QFile file(dataDir.filePath(QStringLiteral("outbox.mbox")));
        // A missing or unreadable outbox gives an empty array, so the containment checks below
        // fail with an empty dump instead of stopping the test.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// The whole chain: the composer loads each recipient's record and keys through the catalogue and keys
// features, fills the placeholders, and the server mails the stored addresses.
TEST_F(E2EMail, SendRunMailsEveryTickedUserWithTheirOwnNameAndKeys)
{
    buildCatalogue();
    // This first address goes to the user the catalogue leaves loaded, which the subject checks
    // below expect to be Ann.
    saveEmail(QStringLiteral("ann@example.com"));
    addUser(QStringLiteral("Bob"));
    // Guards that the second address and both keys land on Bob and not on the user loaded before
    // him.
    ASSERT_EQ(main().userList().selectedName(), QStringLiteral("Bob"));
    saveEmail(QStringLiteral("bob@example.com"));
    addKey(QStringLiteral("KEY-B1"));
    addKey(QStringLiteral("KEY-B2"));
    selectProgram(QStringLiteral("Tool")); // the recipients follow the program's users

    QTest::mouseClick(userPanel().email, Qt::LeftButton);
    const EmailSenderWindow::Controls& composer = windows().emailSender().ui();
    ASSERT_TRUE(windows().emailSender().isVisible());
    // Both users that now have addresses start ticked as recipients.
    EXPECT_EQ(composer.recipientModel->checkedRows().size(), 2);
    windows().emailSender().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&windows().emailSender()));
    composer.subject->setFocus();
    // Clicking a disabled button does nothing, so the test polls until Send is enabled before it
    // types and presses.
    ASSERT_TRUE(waitUntil([&] { return composer.send->isEnabled(); }));
    QTest::keyClicks(composer.subject, QStringLiteral("Keys for %%NAME%%"));
    // The literal '&' must come through unchanged, as the later check for "Hello Bob & co," shows.
    composer.message->setPlainText(QStringLiteral("Hello %%NAME%% & co,\nyour keys:\n%%KEYLIST%%"));
    QTest::mouseClick(composer.send, Qt::LeftButton);

    // Exactly one confirmation and no other prompt; a successful send also closes the composer.
    ASSERT_EQ(prompts.messageTexts(), QStringList{"Email sent!"});
    EXPECT_FALSE(windows().emailSender().isVisible());
    const QByteArray mails = outbox();
    EXPECT_TRUE(mails.contains("To: ann@example.com")) << mails.constData();
    EXPECT_TRUE(mails.contains("To: bob@example.com")) << mails.constData();
    EXPECT_TRUE(mails.contains("Subject: Keys for Ann")) << mails.constData();
    EXPECT_TRUE(mails.contains("Subject: Keys for Bob")) << mails.constData();
    EXPECT_TRUE(mails.contains("Hello Bob & co,")) << mails.constData();
    // The key search starts at Bob's header: indexOf returns -1 when a key is absent, and -1 is
    // never greater than bob. For example, bob = 500 and KEY-B1 found at 620 passes.
    const qsizetype bob = mails.indexOf("To: bob@example.com");
    EXPECT_TRUE(mails.indexOf("KEY-B1", bob) > bob && mails.indexOf("KEY-B2", bob) > bob)
        << mails.constData();
    // No placeholder is left unfilled in any of the mails.
    EXPECT_FALSE(mails.contains("%%")) << mails.constData();
}

} // namespace
} // namespace nolt::test
