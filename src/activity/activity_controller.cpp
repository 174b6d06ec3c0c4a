#include "activity/activity_controller.h"

#include "activity/activity_window.h"
#include "activity/expiring_window.h"
#include "app/main_window.h"
#include "app/windows.h"
#include "common/csv.h"
#include "service/document.h"
#include "ui/catalogue_view.h"
#include "ui/console.h"
#include "ui/prompts.h"
#include "ui/window_rules.h"

#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QDateTime>
#include <QImage>
#include <QPushButton>
#include <QTreeWidget>

namespace nolt {

ActivityController::ActivityController(Console& console, Windows& windows, QObject* parent)
    : QObject(parent), m_console(console), m_windows(windows)
{
    const MainWindow::Menus& menus = windows.main().menus();
    connect(menus.activity, &QAction::triggered, this, [this] { openActivity(); });
    connect(menus.expiringKeys, &QAction::triggered, this, &ActivityController::openExpiring);
    connect(&console, &Console::keyActivityRequested, this, &ActivityController::openActivity);
    windows.lazy().activity.whenBuilt([this](ActivityWindow& window) {
        const ActivityWindow::Controls& a = window.ui();
        connect(a.range, &QComboBox::activated, this, &ActivityController::loadActivity);
        connect(a.busiest, &QTreeWidget::itemDoubleClicked, this, &ActivityController::selectBusiest);
        connect(a.saveImage, &QPushButton::clicked, this, &ActivityController::saveImage);
        connect(a.saveCsv, &QPushButton::clicked, this, &ActivityController::saveCsv);
        connect(a.close, &QPushButton::clicked, this,
                [this] { m_windows.rules().hide(m_windows.activity()); });
    });
    windows.lazy().expiring.whenBuilt([this](ExpiringWindow& window) {
        const ExpiringWindow::Controls& e = window.ui();
        connect(e.range, &QComboBox::activated, this, &ActivityController::loadExpiring);
        connect(e.write, &QPushButton::clicked, this, &ActivityController::writeToUsers);
        connect(e.close, &QPushButton::clicked, this,
                [this] { m_windows.rules().hide(m_windows.expiring()); });
    });
    // Another program's users are another list: "Write to These Users" would tick namesakes in it.
    connect(&console, &Console::usersLoaded, this, [this] {
        if (m_console.selection().programId == m_programId)
            return;
        if (ActivityWindow* activity = m_windows.lazy().activity.ifBuilt())
            m_windows.rules().hide(*activity);
        if (ExpiringWindow* expiring = m_windows.lazy().expiring.ifBuilt())
            m_windows.rules().hide(*expiring);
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
    m_key = key;
    m_programId = m_console.selection().programId;
    const QString program = m_console.catalogueView()->selectedProgram();
    m_windows.activity().setScope(key.isEmpty() ? QStringLiteral("Key checks of %1").arg(program)
                                                : QStringLiteral("Key checks of %1 (%2)").arg(key, program));
    loadActivity();
    m_windows.rules().show(m_windows.activity());
}

void ActivityController::loadActivity()
{
    ActivityWindow& window = m_windows.activity();
    const int days = window.rangeDays();
    const Answer answer = m_key.isEmpty()
                              ? m_console.service().send(cmd::getActivity, {m_programId, days})
                              : m_console.service().send(cmd::getKeyActivity, {m_programId, m_key, days});
    if (!answer.isYes()) {
        Document nothing;
        window.showFigures(readActivity(nothing, currentDay(), days));
        QString text = QStringLiteral("There was an error while reading the activity.");
        if (const QString reason = answer.failureReason(); !reason.isEmpty())
            text += QLatin1Char('\r') + reason;
        m_console.prompts().message(text, Icon::Error);
        return;
    }
    Document doc = answer.document();
    window.showFigures(readActivity(doc, currentDay(), days));
}

void ActivityController::selectBusiest()
{
    const QList<QTreeWidgetItem*> selected = m_windows.activity().ui().busiest->selectedItems();
    if (selected.isEmpty())
        return;
    // As the overuse search's Select: the user's record, then the key in its list.
    MainWindow& main = m_windows.main();
    emit m_console.showUserRequested(selected.first()->text(0));
    emit m_console.selectKeyRequested(selected.first()->text(1));
    main.raise();
    main.activateWindow();
}

void ActivityController::saveImage()
{
    const QString path = m_console.prompts().saveFile(QStringLiteral("Save Chart"),
                                                      QStringLiteral("PNG Images (*.png)|*.png"));
    if (path.isEmpty())
        return;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    m_windows.activity().chartImage().save(&buffer, "PNG");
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
    const QByteArray bytes =
        m_windows.activity().figures().csv(csv::byteOrderMarkWanted(m_console.settings()));
    QString error;
    if (!csv::saveFile(path, bytes, &error))
        m_console.prompts().message(QStringLiteral("The file could not be written: ") + error, Icon::Error);
}

void ActivityController::openExpiring()
{
    if (!offered() || !programChosen())
        return;
    m_programId = m_console.selection().programId;
    loadExpiring();
    m_windows.rules().show(m_windows.expiring());
}

void ActivityController::loadExpiring()
{
    ExpiringWindow& window = m_windows.expiring();
    const Answer answer = m_console.service().send(cmd::getExpiringKeys, {m_programId, window.rangeDays()});
    if (!answer.isYes()) {
        window.setKeys({}, 0);
        QString text = QStringLiteral("There was an error while reading the expiring keys.");
        if (const QString reason = answer.failureReason(); !reason.isEmpty())
            text += QLatin1Char('\r') + reason;
        m_console.prompts().message(text, Icon::Error);
        return;
    }
    Document doc = answer.document();
    window.setKeys(readExpiring(doc), QDateTime::currentSecsSinceEpoch());
}

void ActivityController::writeToUsers()
{
    emit m_console.mailToUsersRequested(m_windows.expiring().users());
}

} // namespace nolt
