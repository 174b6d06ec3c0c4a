#include "e2e_fixture.h"

#include "catalogue/user_form_tab.h"
#include "service/document.h"

#include <QPlainTextEdit>

namespace nolt::test {
namespace {

// Texts far over any URL limit, with the characters a form body must carry exactly.
QString longText(qsizetype bytes)
{
    const QString line = QStringLiteral("a & b = c; 100% \"sure\" ? #1 + Ærø~|~");
    const qsizetype lineBytes = line.toUtf8().size();
    QString text;
    for (qsizetype size = lineBytes; size <= bytes; size += lineBytes)
        text += line;
    return text;
}

// Our own server announces protocol 2: a 100 KiB note and a 1 MiB template go in POST bodies and come back
// byte for byte, and the note shows in the user form.
TEST_F(E2E, LongNoteAndTemplateRoundTripOverProtocol2)
{
    buildCatalogue();
    ASSERT_TRUE(console->service().postsForms());
    const Selection& s = console->selection();
    ServiceClient& service = console->service();

    const QString note = longText(100 * 1024);
    ASSERT_TRUE(service.send(cmd::saveClientNotes, {note, s.loadedProgramId, s.loadedClientId}).isYes());
    const Answer notes = service.send(cmd::getClientNotes, {s.loadedProgramId, s.loadedClientId});
    EXPECT_EQ(firstLine(notes.body), note);
    emit console->loadUserRecordRequested(QStringLiteral("Ann"));
    EXPECT_EQ(main().userForm().ui().notesText->toPlainText().size(),
              note.size() - note.count(QStringLiteral("~|~")) * 2);

    ASSERT_TRUE(service.send(cmd::addTemplate, {QStringLiteral("Long")}).isYes());
    Document templates = service.send(cmd::getTemplates).document();
    ASSERT_TRUE(templates.selectGroup(QStringLiteral("TEMPLATES")));
    const QStringList values = templates.values(QStringLiteral("TEMPLATES"));
    ASSERT_EQ(values.size(), 2);
    const QString text = longText(1024 * 1024);
    ASSERT_TRUE(service.send(cmd::saveTemplate, {text, values[0].toLongLong()}).isYes());
    const Answer stored = service.send(cmd::getTemplateData, {values[0].toLongLong()});
    EXPECT_EQ(firstLine(stored.body), text);
    EXPECT_TRUE(prompts.messages().empty()) << prompts.messageTexts().join(QLatin1Char('|')).toStdString();
}

} // namespace
} // namespace nolt::test
