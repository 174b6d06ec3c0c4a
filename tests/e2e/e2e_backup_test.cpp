#include "e2e_fixture.h"

#include "backup/view_backup_window.h"
#include "ui/window_rules.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>

namespace nolt::test {
namespace {

// The plain lines of a stored backup (every stored line is Base64 of Base64).
QByteArrayList plainLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArrayList lines;
    for (const QByteArray& stored : file.readAll().split('\n')) {
        const QByteArray line = stored.trimmed();
        if (!line.isEmpty())
            lines << QByteArray::fromBase64(QByteArray::fromBase64(line));
    }
    return lines;
}

// Everything after the header groups: the records with their identifiers.
QByteArrayList records(const QByteArrayList& lines)
{
    const qsizetype user = lines.indexOf("[USER]");
    return user < 0 ? QByteArrayList{} : lines.mid(user + 2);
}

class E2EBackup : public E2E
{
protected:
    QTemporaryDir files;

    struct Ids
    {
        qint64 programId = -1;
        qint64 clientId = -1;
        QList<qint64> ipIds;
        std::vector<QStringList> ipRows;
        QStringList keyRow;
        bool operator==(const Ids&) const = default;
    };

    // What the console shows of program "Tool", user "Ann" and key "KEY-1", with identifiers.
    Ids loadAnnsKey()
    {
        Ids ids;
        selectProgram(QStringLiteral("Tool"));
        selectUser(QStringLiteral("Ann"));
        selectKey(QStringLiteral("KEY-1"));
        EXPECT_TRUE(waitUntil([&] { return keysTab().ips->topLevelItemCount() == 5; }));
        ids.programId = console->selection().loadedProgramId;
        ids.clientId = console->selection().loadedClientId;
        for (int row = 0; row < keysTab().ips->topLevelItemCount(); ++row)
            ids.ipIds << keysTab().ips->topLevelItem(row)->data(0, Qt::UserRole).toLongLong();
        ids.ipRows = rows(*keysTab().ips);
        ids.keyRow = rowTexts(keysTab().keys->topLevelItem(0)).mid(0, 6);
        return ids;
    }

    void download(const QString& path)
    {
        prompts.clearRecord();
        prompts.saveFile(path).cancelInput();
        main().menus().downloadBackup->trigger();
        EXPECT_EQ(prompts.messageTexts(), QStringList{QStringLiteral("Backup downloaded.")});
    }
};

TEST_F(E2EBackup, DownloadedBackupRestoresEveryRecordWithItsIdentifiersAndCanBeViewed)
{
    buildCatalogue();
    // A second program and user first, so the identifiers that matter are not all 1.
    addProgram(QStringLiteral("Other & Co"));
    selectProgram(QStringLiteral("Other & Co"));
    addUser(QStringLiteral("Zoë"));
    checkFromFiveIps();
    const Ids before = loadAnnsKey();
    ASSERT_EQ(before.keyRow, (QStringList{"KEY-1", "Yes", "Unlimited", "5", "No", "10.0.0.1"}));
    ASSERT_EQ(before.ipIds, (QList<qint64>{1, 2, 3, 4, 5}));

    const QString first = files.filePath(QStringLiteral("first.ntsb"));
    download(first);
    const QByteArrayList plain = plainLines(first);
    ASSERT_GE(plain.size(), 8);
    EXPECT_EQ(plain.mid(0, 3), (QByteArrayList{"[NOLT]", "version=3.5", "[BACKUP]"}));
    EXPECT_TRUE(plain.contains("serverURL=" + serverUrl.toUtf8())) << plain.join('\n').toStdString();
    EXPECT_TRUE(plain.contains("username=author@example.com"));
    ASSERT_TRUE(records(plain).contains("[IPS]")) << plain.join('\n').toStdString();

    // Lose the program, its user, key and IP records; then restore.
    prompts.clearRecord();
    prompts.yes().yes();
    QTest::mouseClick(programFrame().remove, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return programFrame().programs->findText(QStringLiteral("Tool")) < 0; }))
        << prompts.messageTexts().join(QLatin1Char('|')).toStdString();

    prompts.clearRecord();
    prompts.openFile(first).yes();
    main().menus().uploadBackup->trigger();
    ASSERT_EQ(prompts.questionTexts().size(), 2);
    EXPECT_TRUE(prompts.questionTexts()[1].startsWith(
        QStringLiteral("Restore this backup?\r\rFile: first.ntsb\rNolt System Version: 3.5\rDate: ")))
        << prompts.questionTexts()[1].toStdString();
    EXPECT_EQ(prompts.messageTexts(), QStringList{QStringLiteral("Backup was restored!")});
    ASSERT_TRUE(waitUntil([&] { return programFrame().programs->count() == 2; }));
    EXPECT_EQ(programFrame().programs->itemText(0), QStringLiteral("Tool"));
    EXPECT_EQ(programFrame().programs->itemText(1), QStringLiteral("Other & Co"));

    EXPECT_EQ(loadAnnsKey(), before);
    selectProgram(QStringLiteral("Other & Co"));
    EXPECT_EQ(main().userList().names(), QStringList{QStringLiteral("Zoë")});

    // The server holds exactly the records of the first backup, identifiers included.
    const QString second = files.filePath(QStringLiteral("second.ntsb"));
    download(second);
    EXPECT_EQ(records(plainLines(second)), records(plain));

    // The key check still knows the restored key and its machines.
    EXPECT_EQ(checkKey("10.0.0.2", "win2"), allowed());

    prompts.clearRecord();
    prompts.openFile(first);
    main().menus().backupViewer->trigger();
    const ViewBackupWindow& viewer = windows().viewBackup();
    ASSERT_TRUE(viewer.isVisible());
    const auto& v = viewer.ui();
    EXPECT_EQ(v.creator->text(), QString::fromLatin1(kAccount));
    EXPECT_EQ(v.version->text(), QStringLiteral("3.5"));
    EXPECT_EQ(rows(*v.programs), (std::vector<QStringList>{{"Tool", "No"}, {"Other & Co", "No"}}));
    ASSERT_EQ(rows(*v.users).size(), 2u);
    EXPECT_EQ(rows(*v.users)[0].front(), QStringLiteral("Ann"));
    EXPECT_EQ(rows(*v.users)[1].front(), QStringLiteral("Zoë"));
    EXPECT_EQ(rows(*v.keys),
              (std::vector<QStringList>{{"KEY-1", "Yes", "Unlimited", "5", "No", "10.0.0.1"}}));
    ASSERT_EQ(rows(*v.ips).size(), 5u);
    EXPECT_EQ(rows(*v.ips)[2], (QStringList{"10.0.0.3", "win3", "No", "No", "No"}));
    EXPECT_TRUE(prompts.messages().empty()) << prompts.messageTexts().join(QLatin1Char('|')).toStdString();
    QTest::mouseClick(v.close, Qt::LeftButton);
    EXPECT_FALSE(viewer.isVisible());
    EXPECT_TRUE(main().isEnabled());
}

} // namespace
} // namespace nolt::test
