/*
 * Exercises the change-server window, which lists a fixed default row followed by the entries of
 * serverlist.txt in the console's configuration directory, each name and URL written as one base64
 * line ending in CR LF. The helpers open the window from the login window, which then stays
 * disabled, answer the name and URL prompts of Add, and read back the rows and the raw file bytes.
 * Tests cover adding, editing, viewing and removing entries, which buttons the selection enables,
 * file permissions, and selecting a server, which fetches its details and keeps its name and URL
 * in the settings until the default is chosen again.
 */
#include "account_fixture.h"

#include "account/change_server_window.h"

#include <QDir>
#include <QFile>
#include <QListWidget>

namespace nolt::test {
namespace {

using Message = ScriptedPrompts::Message;

class AccountServerList : public AccountFixture
{
protected:
    const ChangeServerWindow::Controls& ui() { return h.windows().changeServer().ui(); }
    QString path() { return QDir(h.console->configDir()).filePath(QStringLiteral("serverlist.txt")); }
    QByteArray fileBytes()
    {
        QFile file(path());
        // "<absent>" marks a file that could not be opened, so a test can tell it apart from an
        // empty file.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<absent>");
    }
    void writeFile(const QByteArray& bytes)
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QStringList rows()
    {
        QStringList texts;
        for (int i = 0; i < ui().servers->count(); ++i)
            texts << ui().servers->item(i)->text();
        return texts;
    }
    void openWindow()
    {
        showLogin();
        login().change->click();
        ASSERT_TRUE(h.windows().changeServer().isVisible());
        ASSERT_FALSE(h.windows().login().isEnabled());
    }
    void add(const QString& name, const QString& url)
    {
        // Name first, then URL, the order in which Add asks.
        h.prompts.input(name).input(url);
        ui().add->click();
    }
    void selectRow(int row) { ui().servers->setCurrentRow(row); }
    // One file line: the text's base64 followed by CR LF.
    static QByteArray line(const QByteArray& text) { return text.toBase64() + "\r\n"; }
};

TEST_F(AccountServerList, AddedServersSurviveARestartInOrderWithTheExactFileFormat)
{
    openWindow();
    // The name loses its surrounding blanks in the file, but the URL is kept with its leading
    // blank.
    add(QStringLiteral("  Spaced Name  "), QStringLiteral(" http://a.example/index.php?access=yes"));
    add(QStringLiteral("Second"), QStringLiteral("http://b.example/?access=yes"));
    add(QStringLiteral("Dritte Größe"), QStringLiteral("http://c.example/?access=yes"));
    EXPECT_EQ(fileBytes(), line("Spaced Name") + line(" http://a.example/index.php?access=yes") +
                               line("Second") + line("http://b.example/?access=yes") + line("Dritte Größe") +
                               line("http://c.example/?access=yes"));
    // No group or other permission bit may be set: only the owner may read the list.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFile::permissions(path()) & others, QFile::Permissions());

    // A fresh console on the same configuration reads them back behind the default row.
    h.windows().changeServer().hide();
    // Undoes what openWindow left disabled before showing the login window again.
    h.windows().login().setEnabled(true);
    h.prompts.clearRecord();
    showLogin();
    EXPECT_EQ(rows(), (QStringList{"Nolt Server (Default)", "Spaced Name", "Second", "Dritte Größe"}));
    // The reread list starts without a selected row.
    EXPECT_TRUE(ui().servers->selectedItems().isEmpty());
}

// Only the exact default name is refused; after the refusal no URL is asked and the file is never
// created, while the lowercase name goes through.
TEST_F(AccountServerList, AddRefusesTheDefaultNameButNotItsOtherCase)
{
    openWindow();
    h.prompts.input(QStringLiteral("Nolt Server (Default)"));
    ui().add->click();
    EXPECT_EQ(h.prompts.messages(),
              (std::vector<Message>{{"This server name already exists.", Icon::Error}}));
    EXPECT_EQ(fileBytes(), "<absent>");
    add(QStringLiteral("nolt server (default)"), QStringLiteral("http://x/?access=yes"));
    EXPECT_EQ(rows().last(), "nolt server (default)");
    EXPECT_EQ(h.prompts.questionTexts(),
              (QStringList{"Enter server name:", "Enter server name:", "Enter the server URL:"}));
}

// A pair with an empty URL is skipped on reading; adding with an empty URL adds nothing, yet the
// file is rewritten without the skipped pair.
TEST_F(AccountServerList, AddWithEmptyUrlAddsNothingButRewritesTheFile)
{
    writeFile(line("Kept") + line("") + line("Old") + line("http://old/?access=yes"));
    openWindow();
    EXPECT_EQ(rows(), (QStringList{"Nolt Server (Default)", "Old"}));
    add(QStringLiteral("New"), QString());
    EXPECT_EQ(rows(), (QStringList{"Nolt Server (Default)", "Old"}));
    EXPECT_EQ(fileBytes(), line("Old") + line("http://old/?access=yes"));
}

// The default row allows only Select; Remove, Edit and View need a row from the file, and Add and
// Cancel stay enabled throughout.
TEST_F(AccountServerList, ButtonsFollowTheSelection)
{
    writeFile(line("Old") + line("http://old/?access=yes"));
    openWindow();
    struct Case
    {
        int row;
        bool select;
        bool others;
    };
    for (const Case c : {Case{-1, false, false}, Case{0, true, false}, Case{1, true, true}}) {
        SCOPED_TRACE(c.row);
        if (c.row < 0)
            ui().servers->clearSelection();
        else
            selectRow(c.row);
        EXPECT_EQ(ui().select->isEnabled(), c.select);
        EXPECT_EQ(ui().remove->isEnabled(), c.others);
        EXPECT_EQ(ui().edit->isEnabled(), c.others);
        EXPECT_EQ(ui().view->isEnabled(), c.others);
        EXPECT_TRUE(ui().add->isEnabled());
        EXPECT_TRUE(ui().cancel->isEnabled());
    }
}

// An unchanged URL and an empty answer both leave the file byte for byte; a new URL rewrites it
// and so drops the skipped pair.
TEST_F(AccountServerList, EditChangesOnlyTheUrlAndLeavesTheFileUntouchedWhenUnchanged)
{
    // The skipped pair with an empty URL shows whether the file was written again.
    const QByteArray original = line("Old") + line("http://old/?access=yes") + line("Skipped") + line("");
    writeFile(original);
    openWindow();
    selectRow(1);
    h.prompts.input(QStringLiteral("http://old/?access=yes"));
    ui().edit->click();
    h.prompts.input(QString());
    ui().edit->click();
    EXPECT_EQ(fileBytes(), original);

    h.prompts.input(QStringLiteral("http://new/?access=yes"));
    ui().edit->click();
    EXPECT_EQ(fileBytes(), line("Old") + line("http://new/?access=yes"));
    EXPECT_EQ(h.prompts.shown().back().text, "Enter new server URL:");

    ui().view->click();
    // View joins name and URL with CR separators into one message.
    EXPECT_EQ(h.prompts.messageTexts(),
              QStringList{"Server Name: Old\r\rServer URL:\rhttp://new/?access=yes"});
}

// Remove asks no question, and afterwards no row is selected, so Remove is disabled again.
TEST_F(AccountServerList, RemoveDeletesTheEntryWithoutAsking)
{
    writeFile(line("A") + line("http://a/?access=yes") + line("B") + line("http://b/?access=yes"));
    openWindow();
    selectRow(1);
    ui().remove->click();
    EXPECT_EQ(rows(), (QStringList{"Nolt Server (Default)", "B"}));
    EXPECT_EQ(fileBytes(), line("B") + line("http://b/?access=yes"));
    EXPECT_FALSE(ui().remove->isEnabled());
}

// Selecting a file entry fetches its details, switches the session URL, stores the name and the
// base64 URL, fills the login for the suffix mine and closes the window; choosing the default row
// removes both settings.
TEST_F(AccountServerList, SelectingAServerRemembersItAndSelectingTheDefaultForgetsIt)
{
    // The same fake server under another host name stands for a second server.
    h.console->session().defaultServerUrl = h.server.url();
    // The other host name gives a second URL that still reaches the same fake server.
    const QString other = h.server.url().replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    writeFile(line("Mine") + line(other.toUtf8()));
    settings().setValue("usernamemine", "me@mine.example");
    h.secrets.secrets.insert(QStringLiteral("passwordmine"), QStringLiteral("minepass"));
    openWindow();
    h.server.on(QStringLiteral("getServerDetails"), details("Mine"));
    h.server.clear();

    selectRow(1);
    ui().select->click();
    EXPECT_EQ(h.server.requests(), std::vector<std::string>{"&getServerDetails=yes"});
    EXPECT_EQ(h.console->session().serverUrl, other);
    EXPECT_EQ(settings().value("serverName").toString(), "Mine");
    EXPECT_EQ(settings().value("serverURL").toString(), QString::fromLatin1(other.toUtf8().toBase64()));
    EXPECT_EQ(login().serverName->text(), "Mine");
    EXPECT_EQ(login().email->text(), "me@mine.example");
    EXPECT_EQ(login().password->text(), "minepass");
    EXPECT_FALSE(h.windows().changeServer().isVisible());
    EXPECT_TRUE(h.windows().login().isEnabled());

    login().change->click();
    selectRow(0);
    ui().select->click();
    EXPECT_EQ(h.console->session().serverUrl, h.console->session().defaultServerUrl);
    EXPECT_FALSE(settings().contains("serverName"));
    EXPECT_FALSE(settings().contains("serverURL"));
}

TEST_F(AccountServerList, AServerWithoutDetailsIsNotSelected)
{
    // Port 1 on the local host is not expected to answer, so fetching details fails.
    writeFile(line("Dead") + line("http://127.0.0.1:1/NoltSystem/index.php?access=yes"));
    openWindow();
    const QString before = h.console->session().serverUrl;
    selectRow(1);
    ui().select->click();
    ASSERT_EQ(h.prompts.messageTexts().size(), 1);
    // The first line of the one message is the details error naming host and port; the session URL
    // and settings stay as they were and the window stays open.
    EXPECT_EQ(h.prompts.messageTexts().front().section('\r', 0, 0), detailsError("127.0.0.1:1"));
    EXPECT_EQ(h.console->session().serverUrl, before);
    EXPECT_FALSE(settings().contains("serverName"));
    EXPECT_TRUE(h.windows().changeServer().isVisible());

    // Cancel closes the window and hands control back to the login window.
    ui().cancel->click();
    EXPECT_FALSE(h.windows().changeServer().isVisible());
    EXPECT_TRUE(h.windows().login().isEnabled());
}

} // namespace
} // namespace nolt::test
