#pragma once

#include "app_harness.h"
#include "service/user_record.h"

#include "catalogue/program_frame.h"
#include "catalogue/user_form_tab.h"
#include "catalogue/user_list_panel.h"
#include "keys/reg_keys_tab.h"
#include "mail/email_sender_window.h"
#include "mail/email_templates_window.h"
#include "mail/mail_controller.h"
#include "mail/recipient_model.h"
#include "service/document.h"
#include "ui/placeholder_field.h"
#include "ui/user_record_reader.h"
#include "ui/window_rules.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace nolt::test {

struct FakeUser
{
    QString name;
    QString email;
    int clientId = 0;
    QStringList keys;
    QString city;
};

// A logged-in console with program "Tool" (identifier 3) and its users. The fixture stands in for the user
// load: it answers loadUserRecordRequested by filling the user form and the key list from its own table,
// and a send run's record reads with an answer built from the same table, so the mail run is tested on its
// own, whatever the other features do with them.
class MailTest : public ::testing::Test, public UserRecordReader
{
public:
    void SetUp() override
    {
        h.loggedIn();
        auto* programs = h.main().programFrame().ui().programs;
        programs->addItem(QStringLiteral("Tool"));
        programs->setCurrentText(QStringLiteral("Tool"));
        h.console->selection().programName = QStringLiteral("Tool");
        QObject::disconnect(h.console.get(), &Console::loadUserRecordRequested, nullptr, nullptr);
        QObject::connect(h.console.get(), &Console::loadUserRecordRequested, h.console.get(),
                         [this](const QString& name) { load(name); });
        h.console->setUserRecordReader(this);
    }

    void TearDown() override { EXPECT_TRUE(h.prompts.exhausted()) << "unused scripted answers"; }

    void setUsers(const QList<FakeUser>& users)
    {
        m_users = users;
        QStringList names, emails;
        for (const FakeUser& u : users) {
            names << u.name;
            emails << u.email;
        }
        h.console->selection().userNames = names;
        h.main().userList().setNames(names);
        emit h.console->usersLoaded(names, emails);
    }

    void noteLoad(const QString& name)
    {
        loads << name;
        if (auto* p = h.windows().emailSender().findChild<QProgressDialog*>(QStringLiteral("emailProgress"));
            p && p->isVisible())
            progress << p->labelText();
    }

    std::optional<UserRecord> readUserRecord(const QString& name) override
    {
        noteLoad(name);
        QByteArray answer = "yes\n[CLIENTINFO]\n";
        for (const FakeUser& u : m_users) {
            if (u.name != name)
                continue;
            answer += "clientID=" + QByteArray::number(u.clientId) +
                      "\nprogramID=3\nname=" + u.name.toUtf8() + "\nemail=" + u.email.toUtf8() +
                      "\ncity=" + u.city.toUtf8() + "\n[KEYS]\n";
            for (const QString& key : u.keys)
                answer += "key=" + key.toUtf8() + "\nu=0\na=1\nc=0\nb=No\ni=\nn=No\ne=0\nx=No\n";
        }
        return UserRecord::read(Document::fromBytes(answer));
    }

    // Nothing is asked ahead: every record is read when the run comes to it.
    bool readAhead(const QStringList&, const std::function<bool()>& stop) override
    {
        return !(stop && stop());
    }
    void dropReadAhead() override {}

    void load(const QString& name)
    {
        noteLoad(name);
        const auto& form = h.main().userForm().ui();
        auto* keys = h.main().regKeys().ui().keys;
        keys->clear();
        for (QLineEdit* field : h.main().userForm().contactFields())
            field->clear();
        for (const FakeUser& u : m_users) {
            if (u.name != name)
                continue;
            form.name->setText(u.name);
            form.email->setText(u.email);
            form.city->setText(u.city);
            for (const QString& key : u.keys)
                keys->addTopLevelItem(new QTreeWidgetItem(QStringList{key}));
            h.console->selection().loadedClientId = u.clientId;
            h.console->selection().loadedProgramId = 3;
        }
    }

    const EmailSenderWindow::Controls& composer() const { return h.windows().emailSender().ui(); }
    RecipientModel& recipients() const { return *composer().recipientModel; }
    const EmailTemplatesWindow::Controls& templates() const { return h.windows().emailTemplates().ui(); }

    // Subject and message as the author types them (the subject's focus handler enables "Send").
    void compose(const QString& subject, const QString& message)
    {
        composer().subject->setText(subject);
        composer().send->setEnabled(true);
        composer().message->setPlainText(message);
    }

    static std::string mailTarget(const std::string& from, const std::string& to, const std::string& subject,
                                  const std::string& message, int clientId)
    {
        return "&sendMail=yes&mailFrom=" + from + "&mailTo=" + to + "&mailSubject=" + subject +
               "&mailMessage=" + message + "&clientID=" + std::to_string(clientId) + "&programID=3" +
               AppHarness::credentials();
    }

    AppHarness h;
    QStringList loads;
    QStringList progress; // the progress dialog's text at each load, while it is shown

private:
    QList<FakeUser> m_users;
};

} // namespace nolt::test
