#pragma once

#include <QObject>
#include <QString>

namespace nolt {

class ActivityWindow;
class Console;
class ExpiringWindow;
class Windows;

// "Activity..." and "Expiring Keys...": the program's key checks drawn per day, and the keys about to end
// with a way to write to their users. Both ask a server of protocol 2; an older one is not sent to.
class ActivityController final : public QObject
{
    Q_OBJECT
public:
    ActivityController(Console& console, Windows& windows, QObject* parent = nullptr);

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
    Windows& m_windows;
    QString m_key;       // the key the activity window shows, or empty for the whole program
    QString m_programId; // the program both windows show
};

} // namespace nolt
