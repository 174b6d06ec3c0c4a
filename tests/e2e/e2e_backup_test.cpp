/*
 * End-to-end tests of the backup round trip. A downloaded backup is decoded line by line, the
 * catalogue is removed, the file is uploaded again, and the console, the server's records and the
 * backup viewer must show what they did before, identifiers included. plainLines() and records()
 * read a stored file. E2EBackup adds a temporary directory for the files, a snapshot of what the
 * console shows of one key, and a download helper. The second test drives every user field through
 * the same path.
 */
#include "e2e_fixture.h"

#include "backup/view_backup_window.h"
#include "catalogue/user_form_tab.h"
#include "service/service_client.h"
#include "service/user_fields.h"
#include "ui/window_rules.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>

namespace nolt::test {
namespace {

// The plain lines of a stored backup (every stored line is Base64 of Base64).
QByteArrayList plainLines(const QString& path)
{
    QFile file(path);
    // An unreadable file yields no lines, so the size and content assertions that follow fail
    // rather than crash.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArrayList lines;
    for (const QByteArray& stored : file.readAll().split('\n')) {
        const QByteArray line = stored.trimmed();
        // Blank lines, such as the one after the final newline, are skipped; every other line is
        // decoded twice.
        if (!line.isEmpty())
            lines << QByteArray::fromBase64(QByteArray::fromBase64(line));
    }
    return lines;
}

// Everything after the header groups: the records with their identifiers.
QByteArrayList records(const QByteArrayList& lines)
{
    const qsizetype user = lines.indexOf("[USER]");
    // Skips the "[USER]" line and the one after it. Without a "[USER]" line the result is empty,
    // and two such files compare equal.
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
        // Defaulted equality lets the whole snapshot taken before the loss be compared with the
        // one taken after the restore.
        bool operator==(const Ids&) const = default;
    };

    // What the console shows of program "Tool", user "Ann" and key "KEY-1", with identifiers.
    Ids loadAnnsKey()
    {
        Ids ids;
        selectProgram(QStringLiteral("Tool"));
        selectUser(QStringLiteral("Ann"));
        selectKey(QStringLiteral("KEY-1"));
        // Waits for the five IP rows left by checkFromFiveIps(); identifiers and texts are read
        // only after they have arrived.
        EXPECT_TRUE(waitUntil([&] { return keysTab().ips->topLevelItemCount() == 5; }));
        ids.programId = console->selection().loadedProgramId;
        ids.clientId = console->selection().loadedClientId;
        for (int row = 0; row < keysTab().ips->topLevelItemCount(); ++row)
            ids.ipIds << keysTab().ips->topLevelItem(row)->data(0, Qt::UserRole).toLongLong();
        ids.ipRows = rows(*keysTab().ips);
        // The first six columns of the key row are compared with the key row the viewer shows
        // below.
        ids.keyRow = rowTexts(keysTab().keys->topLevelItem(0)).mid(0, 6);
        return ids;
    }

    void download(const QString& path)
    {
        prompts.clearRecord();
        // The save dialog's answer is queued before the menu action that asks for it.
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
    // The first three plain lines form the header; version 3.5 appears again in the restore
    // question and in the viewer.
    EXPECT_EQ(plain.mid(0, 3), (QByteArrayList{"[NOLT]", "version=3.5", "[BACKUP]"}));
    EXPECT_TRUE(plain.contains("serverURL=" + serverUrl.toUtf8())) << plain.join('\n').toStdString();
    EXPECT_TRUE(plain.contains("username=author@example.com"));
    ASSERT_TRUE(records(plain).contains("[IPS]")) << plain.join('\n').toStdString();

    // Lose the program, its user, key and IP records; then restore.
    prompts.clearRecord();
    // Two yes answers are queued for the removal's confirmations; the wait that follows ends once
    // "Tool" has left the list.
    prompts.yes().yes();
    QTest::mouseClick(programFrame().remove, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return programFrame().programs->findText(QStringLiteral("Tool")) < 0; }))
        << prompts.messageTexts().join(QLatin1Char('|')).toStdString();

    prompts.clearRecord();
    // Of the two questions the upload asks, the second is the restore confirmation naming the
    // file, version and date.
    prompts.openFile(first).yes();
    main().menus().uploadBackup->trigger();
    ASSERT_EQ(prompts.questionTexts().size(), 2);
    EXPECT_TRUE(prompts.questionTexts()[1].startsWith(
        QStringLiteral("Restore this backup?\r\rFile: first.ntsb\rNolt System Version: 3.5\rDate: ")))
        << prompts.questionTexts()[1].toStdString();
    EXPECT_EQ(prompts.messageTexts(), QStringList{QStringLiteral("Backup was restored!")});
    // Both programs come back in their former order, "Tool" before "Other & Co".
    ASSERT_TRUE(waitUntil([&] { return programFrame().programs->count() == 2; }));
    EXPECT_EQ(programFrame().programs->itemText(0), QStringLiteral("Tool"));
    EXPECT_EQ(programFrame().programs->itemText(1), QStringLiteral("Other & Co"));

    EXPECT_EQ(loadAnnsKey(), before);
    selectProgram(QStringLiteral("Other & Co"));
    EXPECT_EQ(main().userList().names(), QStringList{QStringLiteral("Zoë")});

    // The server holds exactly the records of the first backup, identifiers included.
    const QString second = files.filePath(QStringLiteral("second.ntsb"));
    download(second);
    // A fresh download equals the first record for record, so the restore kept identifiers and
    // order on the server.
    EXPECT_EQ(records(plainLines(second)), records(plain));

    // The key check still knows the restored key and its machines.
    EXPECT_EQ(checkKey("10.0.0.2", "win2"), allowed());

    prompts.clearRecord();
    // Only a file is queued: the viewer asks nothing, and no message may appear.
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

// Every user field, typed into the form as the author would: saved, read back, kept in the backup under its
// name, restored, and shown by the viewer under its caption. A field after the protocol's own takes part
// because the server names it, so one added to the console's and the server's tables is covered here as is.
TEST_F(E2EBackup, EveryUserFieldMakesTheRoundTripThroughTheServer)
{
    buildCatalogue();
    UserFormTab& form = main().userForm();
    QStringList values;
    QStringList captions;
    for (const UserField& field : kUserFields) {
        SCOPED_TRACE(field.wire);
        // A field the service does not keep fails the test here, before any value is typed.
        ASSERT_TRUE(console->service().keepsUserField(field));
        const QString wire = QString::fromLatin1(field.wire);
        // Yes/No fields get "Yes", and the name field gets "Ann" so that selectUser() finds the
        // user. Any other field with wire name x gets "v x".
        const QString value = field.editor == FieldEditor::YesNo ? QStringLiteral("Yes")
                              : wire == QLatin1String("name")    ? QStringLiteral("Ann")
                                                                 : QStringLiteral("v ") + wire;
        // The editor is found as "user" plus the field's object name, and its container must not
        // be hidden, so the field is on the form.
        QWidget* editor = form.findChild<QWidget*>(QStringLiteral("user") + QLatin1String(field.objectName));
        ASSERT_TRUE(editor);
        EXPECT_FALSE(editor->parentWidget()->isHidden());
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->setText(value);
        else if (auto* choice = qobject_cast<QComboBox*>(editor))
            choice->setCurrentIndex(choice->findText(value));
        values << value;
        // The viewer's header shows a field's column caption where it has one, else its form
        // caption.
        captions << QString::fromLatin1(field.column ? field.column : field.caption);
    }
    QTest::mouseClick(form.ui().save, Qt::LeftButton);
    // Success shows in the status bar; on failure, the recorded messages say why.
    ASSERT_EQ(main().status(), QStringLiteral("Saved user information"))
        << prompts.messageTexts().join(QLatin1Char('|')).toStdString();
    selectUser(QStringLiteral("Ann"));
    EXPECT_EQ(form.values(), values);

    const QString path = files.filePath(QStringLiteral("fields.ntsb"));
    download(path);
    const QByteArrayList plain = plainLines(path);
    for (qsizetype i = 0; i < values.size(); ++i)
        EXPECT_TRUE(plain.contains(QByteArray(kUserFields[std::size_t(i)].wire) + "=" + values[i].toUtf8()))
            << plain.join('\n').toStdString();

    prompts.clearRecord();
    prompts.yes().yes();
    // Removing and restoring "Tool", then reading Ann back, shows the values come from the backup
    // rather than from the form's last state.
    QTest::mouseClick(programFrame().remove, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return programFrame().programs->findText(QStringLiteral("Tool")) < 0; }));
    prompts.clearRecord();
    prompts.openFile(path).yes();
    main().menus().uploadBackup->trigger();
    EXPECT_EQ(prompts.messageTexts(), QStringList{QStringLiteral("Backup was restored!")});
    ASSERT_TRUE(waitUntil([&] { return programFrame().programs->findText(QStringLiteral("Tool")) >= 0; }));
    selectProgram(QStringLiteral("Tool"));
    selectUser(QStringLiteral("Ann"));
    EXPECT_EQ(form.values(), values);

    prompts.clearRecord();
    prompts.openFile(path);
    main().menus().backupViewer->trigger();
    const QTreeWidget& users = *windows().viewBackup().ui().users;
    QStringList header;
    for (int c = 0; c < users.columnCount(); ++c)
        header << users.headerItem()->text(c);
    // The viewer's user columns follow the field order, and its one row holds the typed values.
    EXPECT_EQ(header, captions);
    ASSERT_EQ(rows(users).size(), 1u);
    EXPECT_EQ(rows(users)[0], values);
    QTest::mouseClick(windows().viewBackup().ui().close, Qt::LeftButton);
}

} // namespace
} // namespace nolt::test
