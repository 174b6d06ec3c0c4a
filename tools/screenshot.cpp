// nolt-screenshot [--point-size N] [--dark] OUTDIR [objectName...]
// Renders the main window and every secondary window to OUTDIR/<objectName>.png. Run it with
// QT_QPA_PLATFORM=offscreen; no server is contacted. The main window gets a few sample rows so the README
// shows the lists in use. --point-size and --dark show the console as a desktop with a larger font or a dark
// theme would.
#include "account/change_server_window.h"
#include "account/login_window.h"
#include "activity/activity_window.h"
#include "activity/expiring_window.h"
#include "catalogue/program_frame.h"
#include "catalogue/user_list_panel.h"
#include "keys/reg_keys_tab.h"
#include "service/document.h"
#include "app/main_window.h"
#include "ui/secondary_window.h"
#include "app/windows.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QTabWidget>
#include <QTreeWidget>

#include <cstdio>

namespace {

// Puts made-up content into the windows before they are grabbed: status and server texts, list
// rows, two key rows, the login and server choices, ninety days of activity figures and three
// expiring keys.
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

    // Ninety days of a program in use: more checks on weekdays, a few refusals, machines arriving.
    const qint64 today = nolt::currentDay();
    // The activity and machine figures are built as text and parsed by Document::fromBytes below,
    // so the chart is fed through the same reader as real figures.
    QByteArray activity = "yes\n[ACTIVITY]\n";
    QByteArray machines = "[MACHINES]\n";
    // Appends a day/result/count entry only when count is positive, so a day with no refusals of a
    // kind has no line for that result at all.
    auto record = [&](qint64 day, const char* result, qint64 count) {
        if (count > 0)
            activity += "day=" + QByteArray::number(day) + "\nresult=" + result +
                        "\ncount=" + QByteArray::number(count) + "\n";
    };
    // Covers 90 days ending today; n runs from 0 on the oldest day to 89 today, so every pattern
    // below depends on n rather than on the calendar.
    for (qint64 day = today - 89; day <= today; ++day) {
        const qint64 n = day - today + 89;
        const bool weekend = (day + 3) % 7 >= 5; // 1970-01-01 was a Thursday
        // For example, a weekday with n = 10 gives 140 + 10 + (370 % 23 = 2) = 152 checks, so
        // counts rise slowly and wobble from day to day.
        record(day, "ok", (weekend ? 60 : 140) + n + (n * 37) % 23);
        // Every fifth day has refusals: n = 0 gives 6 and n = 5 gives 11; the other days record
        // nothing.
        record(day, "expired", n % 5 == 0 ? 6 + n % 7 : 0);
        record(day, "keyBanned", n % 9 == 0 ? 4 : 0);
        record(day, "ipBanned", n % 13 == 0 ? 9 : 0);
        record(day, "useAmount", n % 6 == 2 ? 3 + n % 4 : 0);
        record(day, "unknownKey", n % 4 == 1 ? 2 : 0);
        // Every day gets a machine entry: n = 0 gives 1 + 0 + 2 = 3, while n = 30 gives 1 + 1 + 0
        // = 2.
        machines += "day=" + QByteArray::number(day) +
                    "\nnewMachines=" + QByteArray::number(1 + n / 25 + (n % 11 == 0 ? 2 : 0)) + "\n";
    }
    nolt::Document figures = nolt::Document::fromBytes(
        activity + machines +
        "[BUSIEST]\nname=Ada Example\nkey=AAAA-BBBB-CCCC-DDDD\ncount=2841\nname=Bert Sample\n"
        "key=EEEE-FFFF-GGGG-HHHH\ncount=1630\nname=Carla Demo\nkey=JJJJ-KKKK-LLLL-MMMM\ncount=902\n");
    nolt::ActivityWindow& chart = windows.activity();
    chart.ui().range->setCurrentIndex(1);
    chart.setScope(QStringLiteral("Key checks of Sample Program"));
    // The 90 passed here matches the 90 days generated above, so every generated day falls inside
    // the chart.
    chart.showFigures(nolt::readActivity(figures, today, 90));
    chart.ui().day->setText(chart.figures().describeDay(85));

    // Expiry times are seconds since the epoch. Bert's key expired two days ago and the others
    // expire 4 and 19 days ahead. The same now goes to setKeys, so every entry is measured from
    // one instant.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    windows.expiring().setKeys(
        {{2, QStringLiteral("Bert Sample"), QStringLiteral("EEEE-FFFF-GGGG-HHHH"), now - 2 * 86400},
         {1, QStringLiteral("Ada Example"), QStringLiteral("AAAA-BBBB-CCCC-DDDD"), now + 4 * 86400 + 600},
         {3, QStringLiteral("Carla Demo"), QStringLiteral("JJJJ-KKKK-LLLL-MMMM"), now + 19 * 86400 + 600}},
        now);
}

// Fusion's dark colours, as dark desktop themes set them.
QPalette darkPalette()
{
    QPalette p;
    const QColor window(53, 53, 53);
    const QColor base(42, 42, 42);
    const QColor disabled(127, 127, 127);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(160, 160, 160));
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::Light, QColor(80, 80, 80));
    p.setColor(QPalette::Midlight, QColor(66, 66, 66));
    p.setColor(QPalette::Mid, QColor(90, 90, 90));
    p.setColor(QPalette::Dark, QColor(35, 35, 35));
    p.setColor(QPalette::Shadow, QColor(20, 20, 20));
    p.setColor(QPalette::Link, QColor(42, 130, 218));
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::black);
    // Only text colours change for disabled widgets, so greyed-out labels and buttons stay
    // readable against the dark window colour.
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    return p;
}

// Returns whether the PNG was written; the window is named after its objectName, so two windows
// with the same name overwrite each other.
bool save(QWidget& window, const QDir& dir)
{
    window.show();
    // Lets pending show, layout and paint events run first, so the grab captures the laid-out
    // window rather than an unpolished one.
    QApplication::processEvents();
    const QString path = dir.filePath(window.objectName() + QStringLiteral(".png"));
    const bool ok = window.grab().save(path);
    std::printf("%s %s (%dx%d)\n", ok ? "wrote" : "FAILED", qPrintable(path), window.width(),
                window.height());
    // Hiding after each grab leaves only one top-level window shown at a time.
    window.hide();
    return ok;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QStringList args = QApplication::arguments().mid(1);
    int pointSize = 0;
    bool dark = false;
    // Options are read only before OUTDIR. An unknown option, or --point-size with nothing after
    // it, empties args, which ends the loop and leads to the usage message and exit code 2.
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString option = args.takeFirst();
        if (option == QLatin1String("--dark"))
            dark = true;
        else if (option == QLatin1String("--point-size") && !args.isEmpty())
            pointSize = args.takeFirst().toInt();
        else
            args.clear();
    }
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: nolt-screenshot [--point-size N] [--dark] OUTDIR [objectName...]\n");
        return 2;
    }
    if (pointSize > 0) {
        QFont font = QApplication::font();
        font.setPointSize(pointSize);
        QApplication::setFont(font);
    }
    // Font and palette are set before the windows are built below, so every widget picks them up.
    if (dark)
        QApplication::setPalette(darkPalette());
    const QDir dir(args.takeFirst());
    QDir().mkpath(dir.path());
    // Any remaining arguments are object names that limit which windows are saved; with none, all
    // are saved.
    const QStringList only = args;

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
    // A second shot of the main window with its second tab showing. It is taken after the loop
    // because renaming the objectName changes its file name, and the earlier shot must keep the
    // original name.
    if (only.isEmpty() || only.contains(QStringLiteral("mainWindowRegKeys"))) {
        windows.main().userTabs().setCurrentIndex(1);
        windows.main().setObjectName(QStringLiteral("mainWindowRegKeys"));
        ok = save(windows.main(), dir) && ok;
    }
    // Exit code 1 means at least one PNG failed, and 0 means all selected windows were written.
    return ok ? 0 : 1;
}
