#pragma once

#include "app_harness.h"

#include "catalogue/program_frame.h"

#include "catalogue/user_list_panel.h"
#include "keys/ban_editor_window.h"
#include "keys/overuse_window.h"
#include "keys/reg_keys_tab.h"
#include "service/document.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include <gtest/gtest.h>

#include <functional>

namespace nolt::test {

// A logged-in console with program "Tool" chosen and users "Ann" and "Bob" listed. Loading a user goes
// through the user load of the catalogue, as every reload of the keys feature does.
class KeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        h.loggedIn();
        QComboBox* programs = h.main().programFrame().ui().programs;
        {
            const QSignalBlocker block(programs);
            programs->addItem(QStringLiteral("Tool"));
            programs->setCurrentIndex(0);
        }
        h.console->selection().programName = QStringLiteral("Tool");
        h.main().userList().setNames({QStringLiteral("Ann"), QStringLiteral("Bob")});
        h.server.on(QStringLiteral("getClientNotes"),
                    QByteArray("~~You can store notes for the user here~~"));
        h.server.on(QStringLiteral("getKeyExpiration"), QByteArray("0"));
        h.server.on(QStringLiteral("getIPList"), QByteArray("[IPS]\n"));
    }

    void TearDown() override { EXPECT_TRUE(h.prompts.exhausted()) << "unused scripted answers"; }

    // The answer to "getClientData" for a user with these key records (nine values each).
    static QByteArray userAnswer(const QString& name, const QList<QStringList>& keys, qint64 clientId = 7,
                                 qint64 programId = 3)
    {
        QByteArray body = "[CLIENTINFO]\nclientID = " + QByteArray::number(clientId) +
                          "\nprogramID = " + QByteArray::number(programId) + "\nname = " + name.toUtf8() +
                          "\n[KEYS]\n";
        for (const QStringList& key : keys)
            for (const QString& value : key)
                body += "v = " + value.toUtf8() + "\n";
        return body;
    }

    static QStringList key(const QString& text, const QString& amount = QStringLiteral("5"),
                           const QString& banned = QStringLiteral("No"),
                           const QString& expires = QStringLiteral("0"))
    {
        return {text,
                QStringLiteral("1"),
                amount,
                QStringLiteral("2"),
                banned,
                QStringLiteral("10.0.0.1"),
                QStringLiteral("No"),
                expires,
                QStringLiteral("No")};
    }

    // One IP record: identifier, ip, windows user, three flags (ten values in all).
    static QByteArray ipRecord(qint64 id, const QString& ip, const QString& user, const QString& bannedIp,
                               const QString& bannedUser, const QString& overrideAll)
    {
        QByteArray out;
        for (const QString& v :
             QStringList{QString::number(id), QStringLiteral("1"), QStringLiteral("x"), QStringLiteral("3"),
                         QStringLiteral("7"), ip, user, bannedIp, bannedUser, overrideAll})
            out += "v = " + v.toUtf8() + "\n";
        return out;
    }

    void loadUser(const QString& name) { emit h.console->loadUserRecordRequested(name); }

    // Selects a key row as the author does; its details and IP records load at once.
    void selectKey(int row)
    {
        QTreeWidget* keys = tab().ui().keys;
        keys->setCurrentItem(keys->topLevelItem(row));
    }

    // Runs the posted selection events until the condition holds.
    static bool waitUntil(const std::function<bool()>& done) { return QTest::qWaitFor(done, 3000); }

    size_t sent(const char* command) const
    {
        return h.server.requestsOf(QString::fromLatin1(command)).size();
    }
    std::string last(const char* command) const
    {
        return h.server.requestsOf(QString::fromLatin1(command)).back();
    }

    RegKeysTab& tab() const { return h.main().regKeys(); }
    BanEditorWindow& editor() const { return h.windows().banEditor(); }
    OveruseWindow& overuse() const { return h.windows().overuse(); }

    static std::string target(const std::string& query) { return query + AppHarness::credentials(); }

    mutable AppHarness h;
};

} // namespace nolt::test
