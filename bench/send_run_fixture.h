#pragma once

// The console of a send run, shared by the benchmarks that time one: program "Tool" chosen, its
// recipients loaded, and the server answering what the run asks.

#include "app_harness.h"

#include "catalogue/program_frame.h"
#include "catalogue/user_list_panel.h"

#include <QByteArray>
#include <QComboBox>
#include <QStringList>

namespace nolt::bench {

// count recipients "Customer i" <customeri@example.com>; clientData answers every getClientData.
inline void prepareSendRun(nolt::test::AppHarness& h, int count, const QByteArray& clientData)
{
    auto* programs = h.main().programFrame().ui().programs;
    programs->addItem(QStringLiteral("Tool"));
    programs->setCurrentText(QStringLiteral("Tool"));
    h.console->selection().programName = QStringLiteral("Tool");
    QStringList names, emails;
    QByteArray clients = "yes\n[PROGRAM]\nban=No\nprogramID=3\n[CLIENTS]\n";
    for (int i = 0; i < count; ++i) {
        names << QStringLiteral("Customer %1").arg(i);
        emails << QStringLiteral("customer%1@example.com").arg(i);
        clients += "name=" + names.back().toUtf8() + "\nemail=" + emails.back().toUtf8() + "\n";
    }
    h.console->selection().userNames = names;
    h.main().userList().setNames(names);
    emit h.console->usersLoaded(names, emails);
    // A completed run with no user selected ends by loading the program again, which refills the
    // recipients for the next run.
    h.server.on(QStringLiteral("getClients"), clients);
    h.server.on(QStringLiteral("getClientData"), clientData);
    h.server.on(QStringLiteral("getClientNotes"), QByteArray("yes\n"));
    h.server.on(QStringLiteral("sendMail"), QByteArray("yes"));
}

} // namespace nolt::bench
