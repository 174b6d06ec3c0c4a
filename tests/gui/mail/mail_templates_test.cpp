/*
 * Tests the templates window that the composer's "Templates" button opens: listing templates,
 * fetching one template's text when a row is selected, and saving, adding, renaming and deleting,
 * each checked by its request target and message text. Each test opens the composer from the user
 * list, then the templates window over a scripted getTemplates answer, and selects rows with
 * selectRow, which fetches that template's text. Answers set with on() are reused; answers set
 * with queue() are taken in order before falling back. The tests then read back the server's
 * recorded requests and the console's prompts.
 */
#include "mail_fixture.h"

#include <functional>

namespace nolt::test {

namespace {
// Welcome (id 4) is row 0 and Renewal (id 9) is row 1; the reader accepts spaces around "=".
const QByteArray kTwoTemplates = "yes\n[TEMPLATES]\nid = 4\nname = Welcome\nid = 9\nname = Renewal\n";

// Every request target ends in the harness credentials; cmd appends them so expectations name only
// the command.
std::string cmd(const std::string& text)
{
    return text + AppHarness::credentials();
}
} // namespace

class MailTemplatesTest : public MailTest
{
public:
    // The composer, then its "Templates" button over a list of two templates.
    void openTemplates(const QByteArray& list = kTwoTemplates)
    {
        h.main().userList().ui().email->click();
        // The list answer must be set before the click, because the click fetches it.
        h.server.on(QStringLiteral("getTemplates"), list);
        composer().templates->click();
    }

    // Selecting a row fetches that template's text with getTemplateData, so a getTemplateData
    // answer must be set first.
    void selectRow(int row) { templates().templates->setCurrentRow(row); }
};

TEST_F(MailTemplatesTest, MailTemplatesOpenListsNamesWithTheEditorDisabled)
{
    openTemplates();
    EXPECT_TRUE(h.windows().emailTemplates().isVisible());
    // The composer stays disabled while the templates window is open and comes back when it
    // closes.
    EXPECT_FALSE(h.windows().emailSender().isEnabled());
    ASSERT_EQ(templates().templates->count(), 2);
    EXPECT_EQ(templates().templates->item(1)->text(), QStringLiteral("Renewal"));
    EXPECT_EQ(templates().templates->item(1)->data(Qt::UserRole).toInt(), 9);
    // Nothing is selected on opening, so the editor waits disabled for a template's text.
    EXPECT_TRUE(templates().templates->selectedItems().isEmpty());
    EXPECT_FALSE(templates().editor->isEnabled());
    EXPECT_EQ(h.server.requestsOf(QStringLiteral("getTemplates")),
              std::vector<std::string>{cmd("&getTemplates=yes")});

    templates().close->click();
    EXPECT_FALSE(h.windows().emailTemplates().isVisible());
    EXPECT_TRUE(h.windows().emailSender().isEnabled());

    // An account without templates.
    openTemplates("yes\n[TEMPLATES]\n");
    EXPECT_TRUE(h.windows().emailTemplates().isVisible());
    EXPECT_EQ(templates().templates->count(), 0);
    EXPECT_FALSE(templates().editor->isEnabled());
}

TEST_F(MailTemplatesTest, MailTemplatesIdentifiersTravelBackAsRead)
{
    // An identifier beyond 32 bits is sent back whole; one without leading digits reads as 0.
    openTemplates("yes\n[TEMPLATES]\nid = 4294967305\nname = Big\nid = x7\nname = Odd\n");
    h.server.on(QStringLiteral("getTemplateData"), QByteArray("Body"));
    h.server.on(QStringLiteral("deleteTemplate"), QByteArray("no"));
    selectRow(0);
    // The delete is refused, so the list is not reloaded and row 1 can still be selected after it.
    h.prompts.yes();
    templates().remove->click();
    selectRow(1);
    EXPECT_EQ(h.server.requestsOf(QStringLiteral("getTemplateData")),
              (std::vector<std::string>{cmd("&getTemplateData=yes&templateID=4294967305"),
                                        cmd("&getTemplateData=yes&templateID=0")}));
    EXPECT_EQ(h.server.requestsOf(QStringLiteral("deleteTemplate")),
              std::vector<std::string>{cmd("&deleteTemplate=yes&templateID=4294967305")});
    EXPECT_EQ(h.prompts.messageTexts(),
              QStringList{QStringLiteral("An error occured while deleting the template.")});
}

TEST_F(MailTemplatesTest, MailTemplatesOpenFailsWhenNothingUsableArrives)
{
    // Refusal, empty body, dropped connection and HTTP 500 each leave the window closed and the
    // composer enabled, and each shows the same error.
    for (const FakeServer::Reply& reply : {FakeServer::Reply::text("no"), FakeServer::Reply::empty(),
                                           FakeServer::Reply::close(), FakeServer::Reply::http500()}) {
        h.main().userList().ui().email->click();
        h.server.on(QStringLiteral("getTemplates"), reply);
        composer().templates->click();
        EXPECT_FALSE(h.windows().emailTemplates().isVisible());
        EXPECT_TRUE(h.windows().emailSender().isEnabled());
    }
    EXPECT_EQ(h.prompts.messages(),
              (std::vector<ScriptedPrompts::Message>(
                  4, {QStringLiteral("An error occured while loading the templates."), Icon::Error})));
}

TEST_F(MailTemplatesTest, MailTemplatesTextRoundTripsItsLines)
{
    openTemplates();
    // "~|~" becomes a line break in the editor, and the text after the raw newline ("rest") is not
    // shown.
    h.server.queue(QStringLiteral("getTemplateData"),
                   FakeServer::Reply::text("Dear %%NAME%%~|~Thanks~|~Bye\nrest"));
    // The second queued answer, empty, is the one the later selectRow(0) gets.
    h.server.queue(QStringLiteral("getTemplateData"), FakeServer::Reply::empty());
    selectRow(1);
    EXPECT_TRUE(templates().editor->isEnabled());
    EXPECT_EQ(templates().editor->toPlainText(), QStringLiteral("Dear %%NAME%%\nThanks\nBye"));
    h.server.on(QStringLiteral("saveTemplate"), QByteArray("yes"));
    templates().save->click();
    EXPECT_EQ(h.server.requestsOf(QStringLiteral("getTemplateData")),
              std::vector<std::string>{cmd("&getTemplateData=yes&templateID=9")});
    // Saving joins the lines back with "~|~" and percent-encodes "%" as %25 and "|" as %7C.
    EXPECT_EQ(h.server.requestsOf(QStringLiteral("saveTemplate")),
              std::vector<std::string>{
                  cmd("&saveTemplate=yes&newTemplate=Dear%20%25%25NAME%25%25~%7C~Thanks~%7C~Bye"
                      "&templateID=9")});
    // A successful save leaves Save enabled; unlike add, rename and delete it does not reload the
    // list.
    EXPECT_TRUE(templates().save->isEnabled());

    // An empty answer is an empty template: the fallback text.
    selectRow(0);
    // An empty answer is not an error: the editor shows the fallback text and no message appears.
    EXPECT_EQ(templates().editor->toPlainText(), QStringLiteral("Please create the template here."));
    EXPECT_TRUE(h.prompts.messages().empty());
}

TEST_F(MailTemplatesTest, MailTemplatesTextThatCannotBeFetchedIsNeverSavedOver)
{
    openTemplates();
    // After each fetch failure the editor stays disabled and empty, so Save refuses with the
    // selection message and no saveTemplate request is ever made.
    for (const auto& reply : {FakeServer::Reply::close(), FakeServer::Reply::http500()}) {
        h.prompts.clearRecord();
        h.server.on(QStringLiteral("getTemplateData"), reply);
        selectRow(1);
        EXPECT_EQ(h.prompts.messages(),
                  (std::vector<ScriptedPrompts::Message>{
                      {"There was an error while loading the template.", Icon::Error}}));
        EXPECT_FALSE(templates().editor->isEnabled());
        EXPECT_TRUE(templates().editor->toPlainText().isEmpty());
        h.prompts.clearRecord();
        templates().save->click();
        EXPECT_EQ(h.prompts.messages(), (std::vector<ScriptedPrompts::Message>{
                                            {"Please select and edit a template first.", Icon::Error}}));
    }
    EXPECT_TRUE(h.server.requestsOf(QStringLiteral("saveTemplate")).empty());
}

TEST_F(MailTemplatesTest, MailTemplatesCommandOutcomesUseTheirOwnTexts)
{
    struct Case
    {
        const char* command;
        QByteArray answer;
        std::function<void(MailTemplatesTest&)> act;
        std::string target;
        // Each case pairs a command and its answer with the button action, the expected request
        // target and the expected error text.
        QString message; // empty: success shows nothing
    };
    const auto save = [](MailTemplatesTest& t) { t.templates().save->click(); };
    const auto add = [](MailTemplatesTest& t) {
        // The leading blank is kept and goes out as %20 in addTarget.
        t.h.prompts.input(QStringLiteral(" New"));
        t.templates().add->click();
    };
    const auto rename = [](MailTemplatesTest& t) {
        t.h.prompts.input(QStringLiteral("Hello"));
        t.templates().rename->click();
    };
    const auto remove = [](MailTemplatesTest& t) {
        t.h.prompts.yes();
        t.templates().remove->click();
    };
    // Every target names template 4, the Welcome row that selectRow(0) loads with the body "Body".
    const std::string saveTarget = "&saveTemplate=yes&newTemplate=Body&templateID=4";
    const std::string addTarget = "&addTemplate=yes&newTemplateName=%20New";
    const std::string renameTarget = "&renameTemplate=yes&templateID=4&newTemplateName=Hello";
    const std::string deleteTarget = "&deleteTemplate=yes&templateID=4";
    const std::vector<Case> cases{
        {"saveTemplate", "yes", save, saveTarget, {}},
        {"saveTemplate", "no", save, saveTarget, "There was an error while saving the template."},
        {"saveTemplate", "exists", save, saveTarget, "An error occured while saving the template."},
        {"addTemplate", "yes", add, addTarget, {}},
        {"addTemplate", "no", add, addTarget, "There was an error while adding the template."},
        {"addTemplate", "exists", add, addTarget, "An error occured while adding the template."},
        {"renameTemplate", "yes", rename, renameTarget, {}},
        {"renameTemplate", "no", rename, renameTarget, "An error occured while renaming the template."},
        {"renameTemplate", "exists", rename, renameTarget, "Error renaming the template."},
        {"deleteTemplate", "yes", remove, deleteTarget, {}},
        {"deleteTemplate", "no", remove, deleteTarget, "An error occured while deleting the template."},
        {"deleteTemplate", "other", remove, deleteTarget, "Error deleting the template."},
    };
    h.main().userList().ui().email->click();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " -> " + c.answer.toStdString());
        h.server.on(QStringLiteral("getTemplates"), kTwoTemplates);
        h.server.on(QStringLiteral("getTemplateData"), QByteArray("Body"));
        h.server.on(QString::fromLatin1(c.command), c.answer);
        // Each case reopens the window and selects row 0, then clears the requests and prompts and
        // sets the answers again, so only the action's own requests are counted.
        composer().templates->click();
        selectRow(0);
        h.server.clear();
        h.prompts.clearRecord();
        h.server.on(QStringLiteral("getTemplates"), kTwoTemplates);
        h.server.on(QString::fromLatin1(c.command), c.answer);
        c.act(*this);
        EXPECT_EQ(h.server.requestsOf(QString::fromLatin1(c.command)),
                  std::vector<std::string>{cmd(c.target)});
        // Only a successful add, rename or delete reloads the list; the reload clears the
        // selection and disables the editor.
        const bool reloads = c.answer == "yes" && std::string(c.command) != "saveTemplate";
        EXPECT_EQ(h.server.requestsOf(QStringLiteral("getTemplates")).size(), reloads ? 1u : 0u);
        if (reloads) {
            EXPECT_FALSE(templates().editor->isEnabled());
            EXPECT_TRUE(templates().templates->selectedItems().isEmpty());
        }
        std::vector<ScriptedPrompts::Message> expected;
        if (!c.message.isEmpty())
            expected.push_back({c.message, Icon::Error});
        EXPECT_EQ(h.prompts.messages(), expected);
        // Closing ends each case so the next one reopens the window from a fresh list.
        templates().close->click();
    }
}

TEST_F(MailTemplatesTest, MailTemplatesNamesThatSendNothing)
{
    openTemplates();
    h.server.on(QStringLiteral("getTemplateData"), QByteArray("Body"));
    selectRow(0);
    h.server.clear();
    h.server.on(QStringLiteral("getTemplates"), kTwoTemplates);
    h.server.on(QStringLiteral("renameTemplate"), QByteArray("yes"));
    // Renaming to the current name or to nothing, or cancelling, sends no request; blanks are not
    // trimmed, so "   " goes out as %20%20%20.
    h.prompts.input(QStringLiteral("Welcome")).input(QString()).cancelInput().input(QStringLiteral("   "));
    for (int i = 0; i < 4; ++i)
        templates().rename->click(); // the last one, blanks, is sent
    // When adding, unlike renaming, blanks send nothing, and so does cancelling.
    h.prompts.input(QStringLiteral("   ")).cancelInput();
    templates().add->click();
    templates().add->click();
    // The first prompt shown is the rename's and the last is the add's, each with its own wording.
    EXPECT_EQ(h.prompts.shown().front().text, QStringLiteral("Enter the template's new name:"));
    EXPECT_EQ(h.prompts.shown().back().text, QStringLiteral("Enter the new template's name:"));
    EXPECT_EQ(h.server.requestsOf(QStringLiteral("renameTemplate")),
              std::vector<std::string>{cmd("&renameTemplate=yes&templateID=4&newTemplateName=%20%20%20")});
    EXPECT_TRUE(h.server.requestsOf(QStringLiteral("addTemplate")).empty());
    EXPECT_TRUE(h.prompts.messages().empty());
}

TEST_F(MailTemplatesTest, MailTemplatesNeedASelection)
{
    openTemplates();
    // With no row selected, each of the four buttons shows its own message and makes no request.
    templates().save->click();
    templates().rename->click();
    templates().remove->click();
    templates().select->click();
    EXPECT_EQ(h.prompts.messageTexts(),
              (QStringList{QStringLiteral("Please select and edit a template first."),
                           QStringLiteral("Please select a template to rename."),
                           QStringLiteral("Please select a template to delete."),
                           QStringLiteral("Select a template first.")}));
    EXPECT_EQ(h.server.requests().size(), 1u); // the list only
    EXPECT_TRUE(h.windows().emailTemplates().isVisible());
}

TEST_F(MailTemplatesTest, MailTemplatesDeleteAsksAndNoSendsNothing)
{
    openTemplates();
    h.server.on(QStringLiteral("getTemplateData"), QByteArray("Body"));
    selectRow(0);
    h.prompts.no();
    templates().remove->click();
    // The question names the selected template; the "no" answer leaves deleteTemplate unsent.
    EXPECT_EQ(h.prompts.questionTexts(), QStringList{QStringLiteral("Delete this template: Welcome?")});
    EXPECT_EQ(h.prompts.shown().back().icon, Icon::Question);
    EXPECT_TRUE(h.server.requestsOf(QStringLiteral("deleteTemplate")).empty());
}

TEST_F(MailTemplatesTest, MailTemplatesPlaceholderMenuAndSelectIntoTheComposer)
{
    // The composer starts with text so the test can show that Select replaces it.
    composer().message->setPlainText(QStringLiteral("old"));
    openTemplates();
    h.server.on(QStringLiteral("getTemplateData"), QByteArray("Hello from town"));
    selectRow(0);
    auto* editor = templates().editor;
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(11);
    // Positions 11 to 15 cover "town" in "Hello from town".
    cursor.setPosition(15, QTextCursor::KeepAnchor); // "town"
    editor->setTextCursor(cursor);
    h.prompts.popup(QStringLiteral("%%CITY%%"));
    // The scripted popup choice replaces the selected text with the placeholder.
    emit editor->customContextMenuRequested({5, 5});
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("Hello from %%CITY%%"));

    // Select takes the unsaved text; nothing is sent for it.
    templates().select->click();
    EXPECT_EQ(composer().message->toPlainText(), QStringLiteral("Hello from %%CITY%%"));
    // Select closes the templates window and enables the composer again.
    EXPECT_FALSE(h.windows().emailTemplates().isVisible());
    EXPECT_TRUE(h.windows().emailSender().isEnabled());
    EXPECT_TRUE(h.server.requestsOf(QStringLiteral("saveTemplate")).empty());
}

} // namespace nolt::test
