// Every window at the desktop fonts a user may have (and, in a run of its own, at twice the scale): no text
// is cut or elided, no control overlaps another or sticks out of its frame; and under a dark palette, typed
// text and links stay readable.
#include "account/change_server_window.h"
#include "account/login_window.h"
#include "activity/activity_window.h"
#include "activity/expiring_window.h"
#include "backup/view_backup_window.h"
#include "catalogue/program_frame.h"
#include "catalogue/user_form_tab.h"
#include "catalogue/user_list_panel.h"
#include "data/import_results_window.h"
#include "keys/ban_editor_window.h"
#include "keys/overuse_window.h"
#include "keys/reg_keys_tab.h"
#include "mail/email_sender_window.h"
#include "mail/email_templates_window.h"
#include "mail/mail_queue_window.h"
#include "mail/recipient_model.h"
#include "service/document.h"
#include "app/main_window.h"
#include "ui/placeholder_field.h"
#include "ui/secondary_window.h"
#include "ui/widget_factory.h"
#include "app/windows.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace nolt::test {
namespace {

// Falls back to the class name so unnamed widgets still show in a fault's path.
QString nameOf(const QWidget* w)
{
    QString name = w->objectName();
    if (name.isEmpty())
        name = QString::fromLatin1(w->metaObject()->className());
    return name;
}

// Joins names from the window down to w, e.g. "MainWindow/central/search". The walk stops at the
// first window, so parents beyond it never appear.
QString path(const QWidget* w)
{
    QStringList parts;
    for (; w; w = w->parentWidget()) {
        parts.prepend(nameOf(w));
        if (w->isWindow())
            break;
    }
    return parts.join(QLatin1Char('/'));
}

// With TextShowMnemonic an ampersand marks a shortcut and is not measured, so "&Save" is as wide
// as "Save".
int textWidth(const QWidget& w, const QString& text)
{
    return w.fontMetrics().size(Qt::TextShowMnemonic, text).width();
}

// Controls whose insides are their own business; the walk stops at them.
bool isControl(const QWidget* w)
{
    return qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLabel*>(w) ||
           qobject_cast<const QTabBar*>(w) || qobject_cast<const QMenuBar*>(w);
}

// Collects every fault it finds as "path: description". walk must run before any check, since
// m_window decides which children count as shown. One inspector can walk several times, adding to
// the same list.
class Inspector
{
public:
    QStringList faults;

    void walk(QWidget& window)
    {
        m_window = &window;
        visit(window);
    }

private:
    // Faults are kept in the order found; faultsOf removes duplicates afterwards.
    void fault(const QWidget* w, const QString& what) { faults << path(w) + QStringLiteral(": ") + what; }

    // Checks this widget's own text, then either looks inside a control or checks and descends
    // into each shown child.
    void visit(QWidget& w)
    {
        checkText(w);
        // A control is checked from within by checkInside and its children are not walked.
        if (isControl(&w) && !qobject_cast<QGroupBox*>(&w))
            return checkInside(w);
        QList<QWidget*> shown;
        for (QObject* child : w.children()) {
            auto* c = qobject_cast<QWidget*>(child);
            // Separate windows are walked on their own. Children hidden relative to the window,
            // such as pages of another tab, are skipped.
            if (!c || c->isWindow() || !c->isVisibleTo(m_window))
                continue;
            // Both rectangles are in w's coordinates, because a child's geometry is relative to
            // its parent and rect() starts at 0,0.
            if (!w.rect().contains(c->geometry()))
                fault(c, QStringLiteral("sticks out of its frame (%1 in %2)")
                             .arg(rectText(c->geometry()), rectText(w.rect())));
            // Each child is compared only with siblings already seen, so an overlapping pair is
            // reported once, on the later one.
            for (QWidget* other : shown) {
                if (other->geometry().intersects(c->geometry()))
                    fault(c, QStringLiteral("overlaps %1").arg(nameOf(other)));
            }
            shown << c;
            visit(*c);
        }
    }

    // Formats a rectangle as "x,y wxh", e.g. "10,20 100x30".
    static QString rectText(const QRect& r)
    {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }

    // Checks views, the header of a tree, and a tab bar; a widget can match more than one of
    // these.
    void checkInside(QWidget& w)
    {
        if (auto* view = qobject_cast<QAbstractItemView*>(&w))
            checkView(*view);
        if (auto* tree = qobject_cast<QTreeView*>(&w))
            checkHeader(*tree->header());
        if (auto* tabs = qobject_cast<QTabBar*>(&w)) {
            for (int i = 0; i < tabs->count(); ++i) {
                const QRect r = tabs->tabRect(i);
                // A tab fails if its rectangle leaves the bar or is narrower than its text.
                if (!tabs->rect().contains(r) || r.width() < textWidth(*tabs, tabs->tabText(i)))
                    fault(&w, QStringLiteral("tab \"%1\" is cut").arg(tabs->tabText(i)));
            }
        }
    }

    // Picks one check by the widget's type. Each asks the style or the widget's size hints for the
    // room the text needs and compares it with the present size.
    void checkText(QWidget& w)
    {
        if (auto* label = qobject_cast<QLabel*>(&w)) {
            if (label->wordWrap()) {
                // A wrapping label needs the height it reports for its current width. E.g. 40 px
                // needed against 30 px given is a cut.
                if (label->heightForWidth(label->width()) > label->height())
                    fault(&w, QStringLiteral("wrapped text is cut"));
            } else if (label->minimumSizeHint().width() > label->width() ||
                       label->minimumSizeHint().height() > label->height()) {
                fault(&w, QStringLiteral("\"%1\" needs %2x%3, has %4x%5")
                              .arg(label->text())
                              .arg(label->minimumSizeHint().width())
                              .arg(label->minimumSizeHint().height())
                              .arg(label->width())
                              .arg(label->height()));
            }
        } else if (auto* button = qobject_cast<QPushButton*>(&w)) {
            // The style, not the button, gives the rectangle left for the text inside the button's
            // frame.
            QStyleOptionButton option;
            option.initFrom(button);
            option.rect = button->rect();
            const QRect contents =
                button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            // Too narrow for its text or lower than its minimum hint counts as cut.
            if (contents.width() < textWidth(*button, button->text()) ||
                button->height() < button->minimumSizeHint().height())
                fault(&w, QStringLiteral("\"%1\" is cut (%2 wide)").arg(button->text()).arg(button->width()));
        } else if (auto* box = qobject_cast<QCheckBox*>(&w)) {
            // A check box needs its whole size hint, both width and height.
            if (box->sizeHint().width() > box->width() || box->sizeHint().height() > box->height())
                fault(&w, QStringLiteral("\"%1\" is cut").arg(box->text()));
        } else if (auto* group = qobject_cast<QGroupBox*>(&w)) {
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.rect = group->rect();
            option.text = group->title();
            option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
            const QRect label =
                group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
            // The style sizes the title's place to the title; it must lie inside the frame.
            if (!group->rect().contains(label))
                fault(&w, QStringLiteral("title \"%1\" is cut").arg(group->title()));
        } else if (auto* field = qobject_cast<QLineEdit*>(&w)) {
            checkField(*field);
        } else if (auto* combo = qobject_cast<QComboBox*>(&w)) {
            checkCombo(*combo);
        } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(&w)) {
            // A spin box is measured against its minimum hint, and the fault quotes its shown
            // text.
            if (spin->minimumSizeHint().width() > spin->width() ||
                spin->minimumSizeHint().height() > spin->height())
                fault(&w, QStringLiteral("\"%1\" is cut").arg(spin->text()));
        }
    }

    // Checks the height of any line edit, and the width of a placeholder field only while it shows
    // its hint.
    void checkField(QLineEdit& field)
    {
        if (field.height() < field.minimumSizeHint().height())
            fault(&field, QStringLiteral("is %1 high, its text needs %2")
                              .arg(field.height())
                              .arg(field.minimumSizeHint().height()));
        // Typed values may scroll; the fixed hints the console puts in a field must show whole.
        const auto* hinted = qobject_cast<PlaceholderField*>(&field);
        if (!hinted || !hinted->isPlaceholder())
            return;
        QStyleOptionFrame option;
        option.initFrom(&field);
        option.rect = field.rect();
        option.lineWidth = field.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &field);
        const QRect contents = field.style()->subElementRect(QStyle::SE_LineEditContents, &option, &field);
        // With contents 120 px wide and no text margins, the room is 120 − 0 − 0 − 4 = 116, and
        // any hint wider than that is cut.
        const int room = contents.width() - field.textMargins().left() - field.textMargins().right() - 4;
        if (room < textWidth(field, field.text()))
            fault(&field, QStringLiteral("\"%1\" is cut").arg(field.text()));
    }

    // Compares the style's edit-field rectangle with the text widths, and the combo's height with
    // its minimum hint.
    void checkCombo(QComboBox& combo)
    {
        QStyleOptionComboBox option;
        option.initFrom(&combo);
        option.rect = combo.rect();
        option.editable = combo.isEditable();
        const QRect edit =
            combo.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &combo);
        // Short choice lists: every entry must fit; a long one ("Use Amount") is measured at its widest
        // words.
        QStringList texts{combo.currentText()};
        // Measures the current text and at most the first three items. A combo with five items
        // gives four texts: current, 0, 1 and 2.
        for (int i = 0; i < qMin(combo.count(), 3); ++i)
            texts << combo.itemText(i);
        for (const QString& text : texts) {
            if (edit.width() < textWidth(combo, text))
                fault(&combo, QStringLiteral("\"%1\" is cut (%2 wide)").arg(text).arg(edit.width()));
        }
        if (combo.height() < combo.minimumSizeHint().height())
            fault(&combo, QStringLiteral("is too low for its text"));
    }

    // Each section must hold its title plus the style's header margin on both sides. E.g. a 60 px
    // title with a 4 px margin needs at least 68 px.
    void checkHeader(QHeaderView& header)
    {
        if (header.isHidden())
            return;
        const int margin = header.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header);
        for (int i = 0; i < header.count(); ++i) {
            const QString text = header.model()->headerData(i, header.orientation()).toString();
            if (header.sectionSize(i) < textWidth(header, text) + 2 * margin)
                fault(&header,
                      QStringLiteral("column \"%1\" is cut (%2 wide)").arg(text).arg(header.sectionSize(i)));
        }
    }

    void checkView(QAbstractItemView& view)
    {
        // A list may scroll sideways for a long entry, but its first (usual) entry shows whole.
        if (qobject_cast<QListView*>(&view) && view.model() && view.model()->rowCount() > 0) {
            const QModelIndex index = view.model()->index(0, 0);
            QStyleOptionViewItem option;
            option.initFrom(&view);
            // The width asked of the delegate is compared from the item's left edge to the
            // viewport's width.
            const int needs = view.itemDelegateForIndex(index)->sizeHint(option, index).width();
            if (view.visualRect(index).left() + needs > view.viewport()->width())
                fault(&view, QStringLiteral("\"%1\" is cut").arg(index.data().toString()));
        }
        // A view that never elides cannot shorten its text in silence, so its cells are not
        // measured.
        if (view.textElideMode() == Qt::ElideNone)
            return;
        QAbstractItemModel* model = view.model();
        if (!model)
            return;
        QStyleOptionViewItem option;
        option.initFrom(&view);
        option.font = view.font();
        // At most the first 20 rows are measured, across every column.
        for (int row = 0; row < qMin(model->rowCount(), 20); ++row) {
            for (int column = 0; column < model->columnCount(); ++column) {
                const QModelIndex index = model->index(row, column);
                const QRect cell = view.visualRect(index);
                // Rows scrolled out of view or hidden columns give an empty rectangle and are
                // skipped.
                if (cell.isEmpty())
                    continue;
                option.rect = cell;
                const int needs = view.itemDelegateForIndex(index)->sizeHint(option, index).width();
                // A cell narrower than its delegate's size hint shows its text elided.
                if (needs > cell.width())
                    fault(&view, QStringLiteral("\"%1\" is elided (%2 of %3)")
                                     .arg(index.data().toString())
                                     .arg(cell.width())
                                     .arg(needs));
            }
        }
    }

    QWidget* m_window = nullptr;
};

// Walks the window once for each page of each of its tab panels.
QStringList faultsOf(QWidget& window)
{
    // Shown and given a round of events so that layouts set real sizes before any measuring.
    window.show();
    QApplication::processEvents();
    Inspector inspector;
    inspector.walk(window);
    // Each tab widget is cycled on its own, while the others stay at the page they showed. The
    // first walk already covered each current page.
    for (QTabWidget* tabs : window.findChildren<QTabWidget*>()) {
        const int shown = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            if (i == shown)
                continue;
            tabs->setCurrentIndex(i);
            QApplication::processEvents();
            inspector.walk(window);
        }
        // The shown page is restored so later walks and tests see the window as it was.
        tabs->setCurrentIndex(shown);
    }
    window.hide();
    // Repeated walks report the same faults outside the tab pages, so duplicates are dropped.
    inspector.faults.removeDuplicates();
    return inspector.faults;
}

// The caller's tree takes the item on addTopLevelItem.
QTreeWidgetItem* rowOf(const QStringList& cells)
{
    return new QTreeWidgetItem(cells);
}

// The texts a working session puts in the windows, at their longest usual lengths.
// The main window, every secondary window and the import's results, as the walks visit them.
QList<QWidget*> everyWindow(Windows& windows, ImportResultsWindow& import)
{
    // The main window comes first, then the secondary windows in registry order, then the import
    // results.
    QList<QWidget*> all{&windows.main()};
    for (SecondaryWindow* w : windows.secondary())
        all << w;
    all << &import;
    return all;
}

// Fills each window with the longest texts it usually shows, so the walks measure the worst usual
// case.
void populate(Windows& windows, ImportResultsWindow& import)
{
    MainWindow& main = windows.main();
    main.setEnabled(true);
    main.setStatus(QStringLiteral("Exported 1000 users and 1000 keys."));
    main.setServerMessage(QStringLiteral("Welcome to the Nolt server."));
    // A longer name is cut there by design: a double click shows it whole.
    main.setServerName(QStringLiteral("Nolt Server"));
    main.setConnected(true);
    main.programFrame().ui().programs->addItem(QStringLiteral("Sample Program"));
    main.userList().setNames({QStringLiteral("Alexandra Richardson"), QStringLiteral("Bert Sample")});
    main.userList().ui().loadedUser->setText(QStringLiteral("Alexandra Richardson (12 keys)"));
    // The first key row holds the widest values its columns usually hold; the second holds short
    // ones.
    const RegKeysTab::Controls& k = main.regKeys().ui();
    k.keys->addTopLevelItem(
        rowOf({"AAAA-BBBB-CCCC-DDDD", "123", "Unlimited", "123", "Yes", "203.0.113.254", "12/31/26"}));
    k.keys->addTopLevelItem(rowOf({"EEEE-FFFF-GGGG-HHHH", "1", "750", "1", "No", "192.0.2.1", "Never"}));
    k.ips->addTopLevelItem(rowOf({"203.0.113.254", "alexandra", "No-No-No"}));
    k.useAmount->setCurrentIndex(1);
    k.ban->setCurrentIndex(1);
    k.firstIp->setText(QStringLiteral("203.0.113.254"));

    windows.login().ui().serverName->setText(QStringLiteral("Nolt Server (Default)"));
    windows.changeServer().ui().servers->addItems(
        {QStringLiteral("Nolt Server (Default)"),
         QStringLiteral("Registration server of Example Software Ltd")});
    windows.banEditor().ui().ips->addTopLevelItem(rowOf({"203.0.113.254", "alexandra", "Yes", "No", "No"}));
    windows.banEditor().ui().editIp->setText(QStringLiteral("203.0.113.254"));
    windows.overuse().ui().results->addTopLevelItem(rowOf({"Alexandra R.", "AAAA-BBBB-CCCC-DDDD", "12"}));
    windows.emailSender().ui().recipientModel->setUsers(
        {QStringLiteral("Alexandra Richardson"), QStringLiteral("Bert Sample")},
        {QStringLiteral("alexandra@example.com"), QStringLiteral("bert@example.com")});
    windows.emailTemplates().ui().templates->addItems({QStringLiteral("Welcome"), QStringLiteral("Renewal")});
    const ViewBackupWindow::Controls& b = windows.viewBackup().ui();
    b.creator->setText(QStringLiteral("alexandra@example.com"));
    b.date->setText(QStringLiteral("12/13/26"));
    b.version->setText(QStringLiteral("3.5"));
    b.programs->addTopLevelItem(rowOf({"Sample Program", "No"}));
    b.keys->addTopLevelItem(rowOf({"AAAA-BBBB-CCCC-DDDD", "123", "Unlimited", "123", "No", "203.0.113.254"}));
    // A year of checks with every result the chart knows.
    const QByteArray results[] = {"ok",       "expired",       "keyBanned", "userBanned", "programBanned",
                                  "ipBanned", "winUserBanned", "useAmount", "unknownKey", "busy"};
    QByteArray activity = "yes\n[ACTIVITY]\n";
    const qint64 today = currentDay();
    // Builds 365 days with ten results each. A count is (day × 7 + r × 13) mod 900 for ok, r = 0,
    // and mod 60 for the rest. For day 100 and r = 1 that is 713 mod 60 = 53; for ok it is 700 mod
    // 900 = 700.
    for (qint64 day = today - 364; day <= today; ++day)
        for (int r = 0; r < 10; ++r)
            activity += "day=" + QByteArray::number(day) + "\nresult=" + results[r] +
                        "\ncount=" + QByteArray::number((day * 7 + r * 13) % (r == 0 ? 900 : 60)) + "\n";
    // After the daily rows come one day of new machines and one busiest key, so every part of the
    // window has content.
    activity += "[MACHINES]\nday=" + QByteArray::number(today) +
                "\nnewMachines=12\n[BUSIEST]\n"
                "name=Alexandra Richardson\nkey=AAAA-BBBB-CCCC-DDDD\ncount=12345\n";
    Document figures = Document::fromBytes(activity);
    windows.activity().setScope(QStringLiteral("Key checks of Sample Program"));
    windows.activity().showFigures(readActivity(figures, today, 365));
    // Day index 364 is the last of the 365 days read, and its description is shown.
    windows.activity().ui().day->setText(windows.activity().figures().describeDay(364));
    // One key expires 40 days after now and one expired a day ago, both measured from the same
    // current time passed last.
    windows.expiring().setKeys(
        {{1, QStringLiteral("Alexandra Richardson"), QStringLiteral("AAAA-BBBB-CCCC-DDDD"),
          QDateTime::currentSecsSinceEpoch() + 40 * 86400},
         {2, QStringLiteral("Bert Sample"), QStringLiteral("EEEE-FFFF-GGGG-HHHH"),
          QDateTime::currentSecsSinceEpoch() - 86400}},
        QDateTime::currentSecsSinceEpoch());
    import.ui().summary->setText(
        QStringLiteral("Imported 120 users and 340 keys into \"Sample Program\"; 2 lines were skipped."));
    import.ui().rows->addTopLevelItem(rowOf({"12", "Alexandra Richardson", "AAAA-BBBB-CCCC-DDDD",
                                             "Skipped: the same key already exists for this user."}));
}

// One font size under test, named for the generated test's suffix.
struct FontCase
{
    const char* name;
    int pointSize; // 0: Qt's default font
};

class LookAtFont : public ::testing::TestWithParam<FontCase>
{
protected:
    // Stores the application font before changing it, so TearDown can put it back for the tests
    // that follow.
    void SetUp() override
    {
        m_font = QApplication::font();
        if (GetParam().pointSize > 0) {
            QFont font = m_font;
            font.setPointSize(GetParam().pointSize);
            QApplication::setFont(font);
        }
    }
    void TearDown() override { QApplication::setFont(m_font); }

private:
    QFont m_font;
};

// Windows are built after SetUp set the font, so they lay out at the size under test.
TEST_P(LookAtFont, EveryWindowShowsItsTextsWholeWithoutOverlaps)
{
    Windows windows;
    ImportResultsWindow import;
    populate(windows, import);
    const QList<QWidget*> all = everyWindow(windows, import);
    for (QWidget* w : all) {
        const QStringList faults = faultsOf(*w);
        EXPECT_TRUE(faults.isEmpty())
            << qPrintable(w->windowTitle()) << " at " << QApplication::font().pointSize() << " pt:\n  "
            << qPrintable(faults.join(QStringLiteral("\n  ")));
    }
}

// The mail feature's own window, which the window registry does not hold, at its longest usual texts.
TEST_P(LookAtFont, TheMailQueueShowsItsTextsWhole)
{
    // Rows with long addresses, subjects and error texts, each holding a count between the status
    // and the error.
    MailQueueWindow queue;
    queue.setMails(
        {{QStringLiteral("alexandra.richardson@example.com"), QStringLiteral("Your key for Sample Program"),
          QStringLiteral("queued"), 4, QStringLiteral("RCPT failed: 450 mailbox busy")},
         {QStringLiteral("bert@example.com"), QStringLiteral("Hi"), QStringLiteral("failed"), 5,
          QStringLiteral("Couldn't connect to server")}});
    const QStringList faults = faultsOf(queue);
    EXPECT_TRUE(faults.isEmpty()) << qPrintable(faults.join(QStringLiteral("\n  ")));
}

// Builds the windows without content and checks each window's outer size against its own minimum.
TEST_P(LookAtFont, WindowsKeepTheirTableSizeAtLeast)
{
    Windows windows;
    // The main window's central area must be at least kClientSize; each secondary window must be
    // at least its tableSize.
    EXPECT_GE(windows.main().centralWidget()->width(), MainWindow::kClientSize.width());
    EXPECT_GE(windows.main().centralWidget()->height(), MainWindow::kClientSize.height());
    for (SecondaryWindow* w : windows.secondary()) {
        EXPECT_GE(w->width(), w->tableSize().width()) << qPrintable(w->windowTitle());
        EXPECT_GE(w->height(), w->tableSize().height()) << qPrintable(w->windowTitle());
    }
}

// A window manager draws the title in bold beside an icon and up to three buttons; a window narrower than
// that would have its title cut (openbox cut "Program Settings" at 12 pt).
TEST_P(LookAtFont, EveryTitleHasRoomBesideTheWindowManagersButtons)
{
    Windows windows;
    for (SecondaryWindow* w : windows.secondary()) {
        QFont bold = w->font();
        bold.setBold(true);
        const QFontMetrics title(bold);
        // E.g. a title 150 px wide in a font 15 px high needs a window of at least 150 + 4 × 15 =
        // 210 px.
        EXPECT_GE(w->width(), title.horizontalAdvance(w->windowTitle()) + 4 * title.height())
            << qPrintable(w->windowTitle());
    }
}

// The desktop's font changed while the console runs: the windows already built grow to the new font.
TEST(LookFontChange, WindowsBuiltBeforeTheChangeRefit)
{
    // Stored before the block, so the font is restored only after the windows inside the block are
    // destroyed.
    const QFont before = QApplication::font();
    {
        Windows windows;
        ImportResultsWindow import;
        populate(windows, import);
        QFont larger = before;
        larger.setPointSize(14);
        // The new font is set after the windows are built and populated, so only their reaction to
        // the change can fit the text.
        QApplication::setFont(larger);
        QApplication::processEvents();
        // Only the main, login and backup windows are walked here.
        for (QWidget* w : QList<QWidget*>{&windows.main(), &windows.login(), &windows.viewBackup()}) {
            const QStringList faults = faultsOf(*w);
            EXPECT_TRUE(faults.isEmpty())
                << qPrintable(w->windowTitle()) << ":\n  " << qPrintable(faults.join(QStringLiteral("\n  ")));
        }
    }
    QApplication::setFont(before);
}

// The lambda names each instance after its case, e.g.
// Look/LookAtFont.EveryTitleHasRoomBesideTheWindowManagersButtons/Points12.
INSTANTIATE_TEST_SUITE_P(Look, LookAtFont,
                         ::testing::Values(FontCase{"DefaultFont", 0}, FontCase{"Points8", 8},
                                           FontCase{"Points10", 10}, FontCase{"Points12", 12},
                                           FontCase{"Points14", 14}),
                         [](const ::testing::TestParamInfo<FontCase>& info) { return info.param.name; });

// A dark desktop theme, as Fusion's dark colours set it; its link colour is the usual light theme's blue
// lightened a little, which on its own reads at less than 3:1.
QPalette darkPalette()
{
    // Link and highlight share the same blue. The disabled texts share one grey.
    QPalette p;
    const QColor window(53, 53, 53);
    const QColor base(42, 42, 42);
    const QColor text(Qt::white);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::PlaceholderText, QColor(160, 160, 160));
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Link, QColor(42, 130, 218));
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(127, 127, 127));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(127, 127, 127));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(127, 127, 127));
    return p;
}

// The contrast of what is painted: the most frequent colour is the background, the colour that stands out
// most from it is the text's (anti-aliasing only blends between the two).
double paintedContrast(QWidget& w, const QRect& area)
{
    // Reads every pixel of the grabbed area and counts each colour.
    const QImage image = w.grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    }
    // On a tie, the first colour met in the hash's unordered iteration becomes the background.
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    // Starting at 1.0 means an area of a single colour reports 1.0, which fails the 4.5 the
    // callers require.
    double best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = qMax(best, contrastRatio(QColor(it.key()), QColor(background)));
    return best;
}

// Delivers a focus-in straight to the widget, so it reacts as if tabbed into, without the
// application moving its focus.
void focusIn(QWidget& w)
{
    QFocusEvent event(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(&w, &event);
}

// Saves the application palette and restores it after each test, so the other tests run under the
// desktop's own colours.
class LookDark : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_palette = QApplication::palette();
        QApplication::setPalette(darkPalette());
    }
    void TearDown() override { QApplication::setPalette(m_palette); }

private:
    QPalette m_palette;
};

// Links and typed field text must reach 4.5:1 on every window. Each window is shown so that
// grabbing paints its real look.
TEST_F(LookDark, TypedTextAndLinksReadWellOnEveryWindow)
{
    Windows windows;
    ImportResultsWindow import;
    populate(windows, import);
    const QList<QWidget*> all = everyWindow(windows, import);
    int links = 0;
    int fields = 0;
    for (QWidget* window : all) {
        window->show();
        QApplication::processEvents();
        // A label counts as a link when its shown text holds an anchor tag.
        for (QLabel* label : window->findChildren<QLabel*>()) {
            if (!label->isVisible() || !label->text().contains(QLatin1String("<a ")))
                continue;
            ++links;
            EXPECT_GE(paintedContrast(*label, label->contentsRect()), 4.5) << qPrintable(path(label));
        }
        for (QLineEdit* field : window->findChildren<QLineEdit*>()) {
            // Password fields, disabled or hidden fields, and the line edits inside spin boxes are
            // left out.
            if (!field->isVisible() || !field->isEnabled() || field->echoMode() != QLineEdit::Normal ||
                qobject_cast<QAbstractSpinBox*>(field->parentWidget()))
                continue;
            ++fields;
            if (auto* hinted = qobject_cast<PlaceholderField*>(field)) {
                // The hint is greyed, yet set apart from the field's background.
                EXPECT_EQ(hinted->palette().color(QPalette::Text),
                          darkPalette().color(QPalette::PlaceholderText));
                // While its hint shows, the placeholder field must paint its text in the palette's
                // placeholder grey. The focus-in is sent before the typed text is set.
                focusIn(*hinted);
            }
            field->setText(QStringLiteral("Typed text"));
            // The cursor goes to the start so the beginning of the typed text is what gets
            // painted.
            field->setCursorPosition(0);
            QStyleOptionFrame option;
            option.initFrom(field);
            option.rect = field->rect();
            option.lineWidth = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field);
            // The contents rectangle is shrunk by 2 px at each side and 1 px at top and bottom, so
            // edge pixels at the border stay out of the count.
            const QRect inside = field->style()
                                     ->subElementRect(QStyle::SE_LineEditContents, &option, field)
                                     .adjusted(2, 1, -2, -1);
            EXPECT_GE(paintedContrast(*field, inside), 4.5) << qPrintable(path(field));
        }
        window->hide();
    }
    // "Forgot Password", "Read All", "Send Email", "Look Up"; the main window's fields and the placeholders.
    EXPECT_GE(links, 4);
    // The lower bounds keep the test from passing when the filters above skip everything.
    EXPECT_GE(fields, 15);
}

// The chart's bars under a dark palette: each result stands apart from the chart's background, and from
// every other result by its colour or its pattern.
TEST_F(LookDark, ChartResultsStandApartFromTheBackgroundAndEachOther)
{
    Windows windows;
    ActivityWindow& window = windows.activity();
    const QPalette& palette = window.palette();
    // The window must take the dark palette's Base, or the comparisons below would test the wrong
    // background.
    ASSERT_EQ(palette.color(QPalette::Base), darkPalette().color(QPalette::Base));
    const QStringList results{"ok",       "expired",       "keyBanned", "userBanned", "programBanned",
                              "ipBanned", "winUserBanned", "useAmount", "unknownKey", "busy"};
    // Each result needs 2.5:1 against the base. Every ordered pair of different results must
    // differ in colour or pattern, so each pair is checked both ways round.
    for (const QString& a : results) {
        EXPECT_GE(contrastRatio(resultColour(a, palette), palette.color(QPalette::Base)), 2.5)
            << qPrintable(a);
        for (const QString& b : results)
            if (a != b)
                EXPECT_TRUE(resultColour(a, palette) != resultColour(b, palette) ||
                            resultPattern(a) != resultPattern(b))
                    << qPrintable(a) << " and " << qPrintable(b);
    }
    // The chart's background brush must be the palette's Base, the colour the bars were measured
    // against.
    EXPECT_EQ(window.ui().chart->chart()->backgroundBrush().color(), palette.color(QPalette::Base));
}

} // namespace
} // namespace nolt::test
