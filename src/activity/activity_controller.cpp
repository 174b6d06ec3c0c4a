/*
 * Wires the two activity menu items, the console's key-activity request and the controls of both
 * windows to the protocol 2 service, then hands each answer to the windows as figures or as a key
 * list. Opening a window first checks the server and the selected program, then records the
 * program id (and for activity the key), so a later change of range reloads the same scope. Both
 * windows are built on first use, so their controls are connected in whenBuilt callbacks rather
 * than here at once. When users are loaded for a different program, any built window is hidden.
 */
#include "activity/activity_controller.h"

#include "activity/activity_window.h"
#include "activity/expiring_window.h"
#include "common/csv.h"
#include "service/document.h"
#include "ui/catalogue_view.h"
#include "ui/console.h"
#include "ui/main_frame.h"
#include "ui/prompts.h"
#include "ui/window_rules.h"

#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QDateTime>
#include <QImage>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>

namespace nolt {

ActivityController::ActivityController(Console& console, const ActivityFrame& frame, QObject* parent)
    : QObject(parent), m_console(console), m_frame(frame)
{
    // The menu item calls openActivity with no key, which scopes the window to the whole program;
    // the console's request passes a key instead.
    connect(frame.activityItem, &QAction::triggered, this, [this] { openActivity(); });
    connect(frame.expiringItem, &QAction::triggered, this, &ActivityController::openExpiring);
    connect(&console, &Console::keyActivityRequested, this, &ActivityController::openActivity);
    // Runs once, when the window is first built; the controls it connects live as long as that
    // window.
    frame.activity.whenBuilt([this](ActivityWindow& window) {
        const ActivityWindow::Controls& a = window.ui();
        connect(a.range, &QComboBox::activated, this, &ActivityController::loadActivity);
        connect(a.busiest, &QTreeWidget::itemDoubleClicked, this, &ActivityController::selectBusiest);
        connect(a.saveImage, &QPushButton::clicked, this, &ActivityController::saveImage);
        connect(a.saveCsv, &QPushButton::clicked, this, &ActivityController::saveCsv);
        connect(a.close, &QPushButton::clicked, this, [this] { m_frame.rules.hide(m_frame.activity.get()); });
    });
    frame.expiring.whenBuilt([this](ExpiringWindow& window) {
        const ExpiringWindow::Controls& e = window.ui();
        connect(e.range, &QComboBox::activated, this, &ActivityController::loadExpiring);
        connect(e.write, &QPushButton::clicked, this, &ActivityController::writeToUsers);
        connect(e.close, &QPushButton::clicked, this, [this] { m_frame.rules.hide(m_frame.expiring.get()); });
    });
    // Another program's users are another list: "Write to These Users" would tick namesakes in it.
    connect(&console, &Console::usersLoaded, this, [this] {
        // A reload of the same program the windows show leaves them open; only a change of program
        // closes them.
        if (m_console.selection().programId == m_programId)
            return;
        if (ActivityWindow* activity = m_frame.activity.ifBuilt())
            m_frame.rules.hide(*activity);
        if (ExpiringWindow* expiring = m_frame.expiring.ifBuilt())
            m_frame.rules.hide(*expiring);
    });
}

bool ActivityController::offered()
{
    if (m_console.service().offersActivity())
        return true;
    m_console.prompts().message(
        QStringLiteral("This server does not offer activity figures or expiring keys: they need a server "
                       "of protocol 2."),
        Icon::Information);
    return false;
}

bool ActivityController::programChosen()
{
    // Both the catalogue view's selected name and the selection's id are checked; either failing
    // prompts and stops the open.
    if (!m_console.catalogueView()->selectedProgram().isEmpty() &&
        m_console.selection().programId != QLatin1String("-1"))
        return true;
    m_console.prompts().message(QStringLiteral("Please select a program."), Icon::Error);
    return false;
}

void ActivityController::openActivity(const QString& key)
{
    if (!offered() || !programChosen())
        return;
    // Kept for loadActivity, which the range list also calls, so a new range re-asks for the same
    // key or for the whole program.
    m_key = key;
    m_programId = m_console.selection().programId;
    const QString program = m_console.catalogueView()->selectedProgram();
    // The key, when given, goes first in the heading, as in "Key checks of ABCD (Program)".
    m_frame.activity.get().setScope(key.isEmpty()
                                        ? QStringLiteral("Key checks of %1").arg(program)
                                        : QStringLiteral("Key checks of %1 (%2)").arg(key, program));
    loadActivity();
    m_frame.rules.show(m_frame.activity.get());
}

void ActivityController::loadActivity()
{
    ActivityWindow& window = m_frame.activity.get();
    const int days = window.rangeDays();
    // An empty m_key chooses the whole-program command; otherwise the key command, with the key
    // between the program id and the days.
    const Answer answer = m_key.isEmpty()
                              ? m_console.service().send(cmd::getActivity, {m_programId, days})
                              : m_console.service().send(cmd::getKeyActivity, {m_programId, m_key, days});
    if (!answer.isYes()) {
        Document nothing;
        // The window is redrawn from a default Document for the chosen range, so figures from an
        // earlier answer are not left on screen beside the error.
        window.showFigures(readActivity(nothing, currentDay(), days));
        m_console.prompts().message(
            withFailureReason(QStringLiteral("There was an error while reading the activity."), answer),
            Icon::Error);
        return;
    }
    Document doc = answer.document();
    // currentDay() is the last day shown, so the range ends with today in UTC.
    window.showFigures(readActivity(doc, currentDay(), days));
}

void ActivityController::selectBusiest()
{
    // Column 0 holds the user name and column 1 the key, as showFigures fills them.
    const QList<QTreeWidgetItem*> selected = m_frame.activity.get().ui().busiest->selectedItems();
    if (selected.isEmpty())
        return;
    // As the overuse search's Select: the user's record, then the key in its list.
    emit m_console.showUserRequested(selected.first()->text(0));
    emit m_console.selectKeyRequested(selected.first()->text(1));
    // The main window is brought forward so the user and key just selected are in view.
    m_frame.main.widget().raise();
    m_frame.main.widget().activateWindow();
}

void ActivityController::saveImage()
{
    const QString path = m_console.prompts().saveFile(QStringLiteral("Save Chart"),
                                                      QStringLiteral("PNG Images (*.png)|*.png"));
    if (path.isEmpty())
        return;
    // The PNG is rendered into memory first so it is written through the same csv::saveFile path,
    // and reports its errors the same way, as the CSV.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    m_frame.activity.get().chartImage().save(&buffer, "PNG");
    QString error;
    if (!csv::saveFile(path, bytes, &error))
        m_console.prompts().message(QStringLiteral("The file could not be written: ") + error, Icon::Error);
}

void ActivityController::saveCsv()
{
    const QString path = m_console.prompts().saveFile(QStringLiteral("Save Figures"),
                                                      QStringLiteral("CSV Files (*.csv)|*.csv"));
    if (path.isEmpty())
        return;
    // The byte order mark follows the user's setting; the figures written are those last shown,
    // not a fresh answer.
    const QByteArray bytes =
        m_frame.activity.get().figures().csv(csv::byteOrderMarkWanted(m_console.settings()));
    QString error;
    if (!csv::saveFile(path, bytes, &error))
        m_console.prompts().message(QStringLiteral("The file could not be written: ") + error, Icon::Error);
}

void ActivityController::openExpiring()
{
    if (!offered() || !programChosen())
        return;
    // Unlike openActivity, m_key is left as it was: the expiring list is always of the whole
    // program.
    m_programId = m_console.selection().programId;
    loadExpiring();
    m_frame.rules.show(m_frame.expiring.get());
}

void ActivityController::loadExpiring()
{
    ExpiringWindow& window = m_frame.expiring.get();
    const Answer answer = m_console.service().send(cmd::getExpiringKeys, {m_programId, window.rangeDays()});
    if (!answer.isYes()) {
        // An empty list also disables Write to These Users, so a failed read cannot mail the users
        // of an earlier list.
        window.setKeys({}, 0);
        m_console.prompts().message(
            withFailureReason(QStringLiteral("There was an error while reading the expiring keys."), answer),
            Icon::Error);
        return;
    }
    Document doc = answer.document();
    // The time of the answer is the "now" the days left are counted from.
    window.setKeys(readExpiring(doc), QDateTime::currentSecsSinceEpoch());
}

void ActivityController::writeToUsers()
{
    // The names come from the list as shown: each user once, in the list's current order.
    emit m_console.mailToUsersRequested(m_frame.expiring.get().users());
}

} // namespace nolt
