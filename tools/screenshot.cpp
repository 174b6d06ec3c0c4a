// nolt-screenshot OUTDIR [objectName...]
// Renders the main window and every secondary window to OUTDIR/<objectName>.png. Run it with
// QT_QPA_PLATFORM=offscreen; no server is contacted. The main window gets a few sample rows so the README
// shows the lists in use.
#include "account/change_server_window.h"
#include "account/login_window.h"
#include "catalogue/program_frame.h"
#include "catalogue/user_list_panel.h"
#include "keys/reg_keys_tab.h"
#include "shell/main_window.h"
#include "shell/secondary_window.h"
#include "shell/windows.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <QTreeWidget>

#include <cstdio>

namespace {

void fillSample(nolt::Windows& windows)
{
    nolt::MainWindow& main = windows.main();
    main.setEnabled(true);
    main.setStatus(QStringLiteral("Ready."));
    main.setServerMessage(QStringLiteral("Welcome to the Nolt server."));
    main.setServerName(QStringLiteral("Nolt Server"));
    main.setConnected(true);
    main.programFrame().ui().programs->addItem(QStringLiteral("Sample Program"));
    main.userList().setNames(
        {QStringLiteral("Ada Example"), QStringLiteral("Bert Sample"), QStringLiteral("Carla Demo")});
    main.userList().ui().loadedUser->setText(QStringLiteral("Ada Example (2 keys)"));
    auto* keys = main.regKeys().ui().keys;
    keys->addTopLevelItem(
        new QTreeWidgetItem(QStringList{"AAAA-BBBB-CCCC-DDDD", "1", "5", "1", "No", "192.0.2.10", "Never"}));
    keys->addTopLevelItem(new QTreeWidgetItem(
        QStringList{"EEEE-FFFF-GGGG-HHHH", "3", "Unlimited", "3", "Yes", "198.51.100.7", "12/31/25"}));
    windows.login().ui().serverName->setText(QStringLiteral("Nolt Server (Default)"));
    windows.changeServer().ui().servers->addItems(
        {QStringLiteral("Nolt Server (Default)"),
         QStringLiteral("Registration server of Example Software Ltd")});
    main.setProgramControlsEnabled(true);
    main.setSearchFieldEnabled(true);
    main.setAddUserEnabled(true);
}

bool save(QWidget& window, const QDir& dir)
{
    window.show();
    QApplication::processEvents();
    const QString path = dir.filePath(window.objectName() + QStringLiteral(".png"));
    const bool ok = window.grab().save(path);
    std::printf("%s %s (%dx%d)\n", ok ? "wrote" : "FAILED", qPrintable(path), window.width(),
                window.height());
    window.hide();
    return ok;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: nolt-screenshot OUTDIR [objectName...]\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(dir.path());
    QStringList only;
    for (int i = 2; i < argc; ++i)
        only << QString::fromLocal8Bit(argv[i]);

    nolt::Windows windows;
    fillSample(windows);
    QList<QWidget*> all{&windows.main()};
    for (nolt::SecondaryWindow* w : windows.secondary())
        all << w;
    bool ok = true;
    for (QWidget* w : all) {
        if (only.isEmpty() || only.contains(w->objectName()))
            ok = save(*w, dir) && ok;
    }
    if (only.isEmpty() || only.contains(QStringLiteral("mainWindowRegKeys"))) {
        windows.main().userTabs().setCurrentIndex(1);
        windows.main().setObjectName(QStringLiteral("mainWindowRegKeys"));
        ok = save(windows.main(), dir) && ok;
    }
    return ok ? 0 : 1;
}
