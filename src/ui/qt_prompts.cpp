/*
 * Shows the Prompts on Qt dialogs. Each dialog takes the program title as caption, shows CR line
 * breaks as LF, and is parented to the active visible window, else to the main window. File
 * filters in "description|pattern" form become Qt filter strings. Yes/No, input and choice dialogs
 * report cancelling as false or nullopt.
 */
#include "ui/qt_prompts.h"

#include "common/session.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>

namespace nolt {

namespace {

QMessageBox::Icon toQt(Icon icon)
{
    switch (icon) {
    case Icon::Information:
        return QMessageBox::Information;
    case Icon::Question:
        return QMessageBox::Question;
    case Icon::Warning:
        return QMessageBox::Warning;
    case Icon::Error:
        return QMessageBox::Critical;
    case Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

// CRLF goes first, so "a\r\nb" shows as two lines rather than with a blank line between.
QString QtPrompts::displayText(const QString& text)
{
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

QString QtPrompts::qtFilter(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    // Parts are read two at a time, and a trailing description without a pattern is dropped:
    // "Backup|*.ntsb;*.bak" becomes "Backup (*.ntsb *.bak)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString patterns = QString(parts.at(i + 1)).replace(QLatin1Char(';'), QLatin1Char(' '));
        const QString shown = QStringLiteral("(%1)").arg(patterns);
        // A description that already names its patterns ("Backup (*.ntsb)") is not given them twice.
        filters << (parts.at(i).endsWith(shown) ? parts.at(i) : parts.at(i) + QLatin1Char(' ') + shown);
    }
    // A filter with no pattern part goes to Qt unchanged.
    if (filters.isEmpty())
        return filter;
    return filters.join(QStringLiteral(";;"));
}

QWidget* QtPrompts::asker() const
{
    // A dialog belongs to the window that asked: parented to the main window while the login window
    // asked, it would leave the main window raised above the login window once it closes.
    QWidget* active = QApplication::activeWindow();
    // An active window that is not visible is skipped too; with m_parent null the dialog has no
    // parent.
    return active && active->isVisible() ? active : m_parent;
}

void QtPrompts::message(const QString& text, Icon icon)
{
    QMessageBox box(toQt(icon), programTitle(), displayText(text), QMessageBox::Ok, asker());
    box.exec();
}

bool QtPrompts::ask(const QString& text, Icon icon, bool defaultYes)
{
    QMessageBox box(toQt(icon), programTitle(), displayText(text), QMessageBox::Yes | QMessageBox::No,
                    asker());
    box.setDefaultButton(defaultYes ? QMessageBox::Yes : QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> QtPrompts::input(const QString& prompt, const QString& defaultText, bool secret)
{
    bool ok = false;
    const QString answer =
        QInputDialog::getText(asker(), programTitle(), displayText(prompt),
                              secret ? QLineEdit::Password : QLineEdit::Normal, defaultText, &ok);
    if (!ok)
        return std::nullopt;
    return answer;
}

QString QtPrompts::openFile(const QString& caption, const QString& filter)
{
    // An empty caption falls back to the program title.
    return QFileDialog::getOpenFileName(asker(), caption.isEmpty() ? programTitle() : caption, QString(),
                                        qtFilter(filter));
}

QString QtPrompts::saveFile(const QString& caption, const QString& filter)
{
    return QFileDialog::getSaveFileName(asker(), caption.isEmpty() ? programTitle() : caption, QString(),
                                        qtFilter(filter));
}

std::optional<int> QtPrompts::choose(const QString& text, const QStringList& choices)
{
    bool ok = false;
    const QString chosen =
        QInputDialog::getItem(asker(), programTitle(), displayText(text), choices, 0, false, &ok);
    if (!ok)
        return std::nullopt;
    // The list is not editable, so the returned text is one of the choices; with duplicate choices
    // this gives the first match.
    return int(choices.indexOf(chosen));
}

QAction* QtPrompts::popup(QMenu& menu, const QPoint& globalPos)
{
    // exec blocks until the menu closes; the chosen action is returned without being triggered.
    return menu.exec(globalPos);
}

void QtPrompts::openUrl(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}

} // namespace nolt
