#pragma once

#include "app_harness.h"

#include "catalogue/program_frame.h"
#include "catalogue/user_form_tab.h"
#include "catalogue/user_list_panel.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QListView>
#include <QStringListModel>
#include <QTest>

#include <gtest/gtest.h>

namespace nolt::test {

// The logged-in console with a program list as the login leaves it: filled, nothing current.
class CatalogueTest : public ::testing::Test
{
protected:
    AppHarness h;

    void SetUp() override
    {
        h.loggedIn();
        // Focus and the "active window" rule need the main window active, as it is for the author.
        h.main().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&h.main()));
        setPrograms({QStringLiteral("Tool"), QStringLiteral("Other")});
    }

    QComboBox& programs() const { return *h.main().programFrame().ui().programs; }
    UserListPanel& userList() const { return h.main().userList(); }
    UserFormTab& form() const { return h.main().userForm(); }

    void setPrograms(const QStringList& names)
    {
        const QSignalBlocker blocker(programs());
        programs().clear();
        programs().addItems(names);
        programs().setCurrentIndex(-1);
    }

    // As the author picks an entry of the drop-down.
    void selectProgram(const QString& name)
    {
        const int row = programs().findText(name);
        ASSERT_GE(row, 0);
        programs().setCurrentIndex(row);
        emit programs().activated(row);
    }

    // As the author clicks a user.
    void selectUser(const QString& name)
    {
        const int row = static_cast<int>(userList().names().indexOf(name));
        ASSERT_GE(row, 0);
        QListView& view = *userList().ui().users;
        view.selectionModel()->select(view.model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
    }

    static QByteArray clients(const QByteArray& ban, const QList<QPair<QByteArray, QByteArray>>& users)
    {
        QByteArray body = "[PROGRAM]\nban=" + ban + "\nprogramID=7\n[CLIENTS]\n";
        for (const auto& [name, email] : users)
            body += "name=" + name + "\nemail=" + email + "\n";
        return body;
    }

    static QByteArray record(const QByteArray& name, int keys = 0)
    {
        QByteArray body =
            "[CLIENTINFO]\nclientID=42\nprogramID=7\nname=" + name +
            "\nemail=ann@example.com\nhomephone=555 1234\ncellphone=555 9876\naddress=1 Main St\n"
            "city=Springfield\nstate=OR\nzip=97477\ncountry=US\nhasNotes=no\nbanned=No\n[KEYS]\n";
        for (int k = 0; k < keys; ++k)
            body += "key=K-" + QByteArray::number(k) +
                    "\nused=1\namount=2\ncount=0\nbanned=No\nfirstIP=10.0.0.1\nhasNotes=no\nexpires="
                    "\nhighlight=0\n";
        return body;
    }

    static std::string tail() { return AppHarness::credentials(); }

    // A program with users Ann and Bob selected and Ann's record loaded.
    void loadAnn(const QByteArray& notes = "~~You can store notes for the user here~~")
    {
        h.server.on(QStringLiteral("getClients"), clients("No", {{"Ann", "ann@example.com"}, {"Bob", ""}}));
        h.server.on(QStringLiteral("getClientData"), record("Ann", 1));
        h.server.on(QStringLiteral("getClientNotes"), notes);
        selectProgram(QStringLiteral("Tool"));
        selectUser(QStringLiteral("Ann"));
        h.server.clear();
    }
};

} // namespace nolt::test
