#include "e2e_fixture.h"

#include "data/data_controller.h"
#include "service/user_import.h"

#include <QAction>
#include <QFile>

namespace nolt::test {
namespace {

// Values a spreadsheet or a CSV reader trips over; no key has been checked, so "used", the count and the
// first IP are what the server gives a new key.
const QByteArray kProgramFile =
    "name,email,homephone,cellphone,address,city,state,zip,country,banned,notes,regKey,used,useAmount,"
    "countAmount,keyBanned,firstIP,expirationDate,keyNotes\r\n"
    "Ann,ann@example.com,'+1 555 0100,,\"Road 1, Flat 2\",Springfield,OR,97477,US,No,\"line one\nline two\","
    "A-1,No,5,0,Yes,,1893456000,'=SUM(A1)\r\n"
    "Ann,ann@example.com,'+1 555 0100,,\"Road 1, Flat 2\",Springfield,OR,97477,US,No,\"line one\nline two\","
    "A-2,No,Unlimited,0,No,,0,\r\n"
    "\"Bob \"\"the builder\"\"\",,,,,,,,,Yes,,,,,,,,,\r\n"
    "\xD0\x81\xD0\xB6,\xD1\x91\xD0\xB6@example.com,,,,\xE6\x9D\xB1\xE4\xBA\xAC,,,,No,,'-KEY,No,Unlimited,0,"
    "No,,0,"
    "\r\n";

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class E2EData : public E2E
{
protected:
    QTemporaryDir files;

    QString exportProgram(const QString& program, const QString& name)
    {
        selectProgram(program);
        const QString path = files.filePath(name);
        prompts.saveFile(path);
        main().menus().exportUsers->trigger();
        EXPECT_EQ(main().status(), QStringLiteral("Exported 3 users and 3 keys.")) << name.toStdString();
        return path;
    }

    void importInto(const QString& program, const QString& path)
    {
        selectProgram(program);
        prompts.openFile(path).yes();
        main().menus().importUsers->trigger();
    }
};

TEST_F(E2EData, ExportImportIntoAnEmptyProgramAndExportAgainGivesTheSameFile)
{
    registerAndLogIn();
    addProgram(QStringLiteral("Tool"));
    addProgram(QStringLiteral("Copy"));
    const QString source = files.filePath("source.csv");
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kProgramFile);
    }

    // What the import stores, the export writes back byte for byte: the server batches the import's
    // writes.
    ASSERT_TRUE(UserImport::batched(console->service()));
    importInto(QStringLiteral("Tool"), source);
    EXPECT_EQ(prompts.messageTexts(),
              QStringList{"Import finished. Rows added: 4, already existing: 0, refused: 0."});
    const QString first = exportProgram(QStringLiteral("Tool"), QStringLiteral("tool.csv"));
    EXPECT_EQ(readAll(first), kProgramFile);

    // One request at a time, as to a server that does not name the import's commands, stores the same.
    prompts.clearRecord();
    const QStringList batches = std::exchange(console->session().batchCommands, {});
    ASSERT_FALSE(UserImport::batched(console->service()));
    importInto(QStringLiteral("Copy"), first);
    console->session().batchCommands = batches;
    const QString second = exportProgram(QStringLiteral("Copy"), QStringLiteral("copy.csv"));
    EXPECT_EQ(readAll(second), readAll(first));

    // The same file again adds nothing: every user is there already and stays as it is.
    importInto(QStringLiteral("Copy"), first);
    const QString third = exportProgram(QStringLiteral("Copy"), QStringLiteral("again.csv"));
    EXPECT_EQ(readAll(third), readAll(first));
    EXPECT_EQ(prompts.messageTexts(),
              (QStringList{"Import finished. Rows added: 4, already existing: 0, refused: 0.",
                           "Import finished. Rows added: 0, already existing: 4, refused: 0."}));
    EXPECT_EQ(main().userList().names().size(), 3);
}

} // namespace
} // namespace nolt::test
