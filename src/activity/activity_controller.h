#pragma once

#include "ui/lazy_window.h"

#include <QObject>
#include <QString>

class QAction;

namespace nolt {

class ActivityWindow;
class Console;
class ExpiringWindow;
class MainFrame;
class WindowRules;

// What the feature is handed by the window that holds it: its two menu items, its two windows (built on
// first use), the rules windows are shown by, and the main window it raises after selecting a user.
struct ActivityFrame
{
    QAction* activityItem;
    QAction* expiringItem;
    LazyWindow<ActivityWindow>& activity;
    LazyWindow<ExpiringWindow>& expiring;
    WindowRules& rules;
    MainFrame& main;
};

// "Activity..." and "Expiring Keys...": the program's key checks drawn per day, and the keys about to end
// with a way to write to their users. Both ask a server of protocol 2; an older one is not sent to.
class ActivityController final : public QObject
{
    Q_OBJECT
public:
    ActivityController(Console& console, const ActivityFrame& frame, QObject* parent = nullptr);

    // The activity of the selected program, or of one of its keys.
    void openActivity(const QString& key = {});
    void openExpiring();

private:
    bool offered();
    bool programChosen();
    void loadActivity();
    void loadExpiring();
    void selectBusiest();
    void saveImage();
    void saveCsv();
    void writeToUsers();

    Console& m_console;
    ActivityFrame m_frame;
    QString m_key;       // the key the activity window shows, or empty for the whole program
    QString m_programId; // the program both windows show
};

} // namespace nolt
