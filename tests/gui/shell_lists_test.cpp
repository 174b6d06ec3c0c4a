/*
 * Tests the small GUI helpers behind the shell's lists and fields. It covers the placeholder field
 * that shows a hint until focused and gates its Add button, the deferred and silent selection
 * helpers, the recipient model's labels and check rules, and the conversion of prompt filters and
 * line breaks to Qt's form. Focus changes are simulated by sending focus events straight to the
 * widget, so none of the widgets is ever shown. Colours are compared with the application
 * palette's roles rather than fixed values, so the tests hold on any desktop theme.
 */
#include "mail/recipient_model.h"
#include "ui/list_selection.h"
#include "ui/placeholder_field.h"
#include "ui/qt_prompts.h"

#include <QApplication>
#include <QFocusEvent>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace nolt::test {
namespace {

// sendEvent delivers the event synchronously, so the field's focus handling has run before this
// returns, with no window and no real focus.
void focusIn(QWidget& w)
{
    QFocusEvent event(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(&w, &event);
}

// Counterpart of focusIn: the field's focus-out handling runs before the call returns.
void focusOut(QWidget& w)
{
    QFocusEvent event(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(&w, &event);
}

// The colour the field paints its text in; the tests expect it to follow the placeholder or the
// text role of the palette.
QColor textColour(const PlaceholderField& f)
{
    return f.palette().color(QPalette::Text);
}

// The hint and typed text follow the desktop's palette.
QColor grey()
{
    return QApplication::palette().color(QPalette::PlaceholderText);
}

QColor typed()
{
    return QApplication::palette().color(QPalette::Text);
}

// Each test gets a fresh field wired to its button in SetUp, so every test starts from the hint
// state with the button as the field leaves it.
struct PlaceholderFixture : ::testing::Test
{
    QPushButton add{QStringLiteral("Add")};
    PlaceholderField field{QStringLiteral("Enter Program Name")};
    void SetUp() override { field.setButton(&add); }
};

using ShellPlaceholder = PlaceholderFixture;

TEST_F(ShellPlaceholder, StartsGreyWithItsHintAndButtonDisabled)
{
    EXPECT_EQ(field.text(), QStringLiteral("Enter Program Name"));
    EXPECT_TRUE(field.isPlaceholder());
    EXPECT_EQ(field.textOrEmpty(), QString());
    EXPECT_EQ(textColour(field), grey());
    EXPECT_FALSE(add.isEnabled());
}

// textEdited is emitted only for edits made by the user, so a count of zero shows that clearing
// the hint on focus is not seen as typing. The grey and typed colours are checked to differ, or
// the colour checks would pass trivially.
TEST_F(ShellPlaceholder, FocusInEmptiesTurnsBlackAndEnablesButton)
{
    QSignalSpy edited(&field, &QLineEdit::textEdited);
    focusIn(field);
    EXPECT_EQ(field.text(), QString());
    EXPECT_EQ(textColour(field), typed());
    EXPECT_NE(grey(), typed());
    EXPECT_TRUE(add.isEnabled());
    EXPECT_EQ(edited.count(), 0) << "the swap is not typing";
}

// Text made only of spaces counts as empty on focus out, so the hint returns and the button is
// disabled again.
TEST_F(ShellPlaceholder, BlanksOnFocusOutTurnBackIntoThePlaceholder)
{
    focusIn(field);
    field.setText(QStringLiteral("   "));
    focusOut(field);
    EXPECT_TRUE(field.isPlaceholder());
    EXPECT_EQ(textColour(field), grey());
    EXPECT_FALSE(add.isEnabled());
}

// The spy starts after focusIn so the hint swap is not counted; keyClicks sends one key per
// character, so "My App" gives six textEdited signals, the space included.
TEST_F(ShellPlaceholder, TypedTextStaysBlackAndKeepsButton)
{
    focusIn(field);
    QSignalSpy edited(&field, &QLineEdit::textEdited);
    QTest::keyClicks(&field, QStringLiteral("My App"));
    focusOut(field);
    EXPECT_EQ(field.text(), QStringLiteral("My App"));
    EXPECT_EQ(edited.count(), 6);
    EXPECT_EQ(textColour(field), typed());
    EXPECT_TRUE(add.isEnabled());
    // A second focus keeps what was typed.
    focusIn(field);
    EXPECT_EQ(field.text(), QStringLiteral("My App"));
    // reset brings back the hint even when typed text is present, and disables the button again.
    field.reset();
    EXPECT_TRUE(field.isPlaceholder());
    EXPECT_FALSE(add.isEnabled());
}

// selectRowLater must not select at once: no handler call before the event loop runs, exactly one
// after the first pass with row 2 selected, and none on a second pass. seenRow starts at -2 so
// "never called" differs from the -1 that means nothing selected.
TEST(ShellSelection, ProgramSelectedKeyRowRaisesHandlerOnceAfterCurrentHandler)
{
    QTreeWidget tree;
    tree.setColumnCount(1);
    for (int i = 0; i < 3; ++i)
        tree.addTopLevelItem(new QTreeWidgetItem(QStringList{QString::number(i)}));
    int calls = 0;
    int seenRow = -2;
    QObject::connect(&tree, &QTreeWidget::itemSelectionChanged, [&] {
        ++calls;
        const auto selected = tree.selectedItems();
        seenRow = selected.isEmpty() ? -1 : tree.indexOfTopLevelItem(selected.first());
    });
    selectRowLater(tree, 2);
    EXPECT_EQ(calls, 0) << "must wait until the running handler has finished";
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seenRow, 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
}

// selectUserSilently must leave row 1 as the only selected index while neither selection-model
// signal fires, even after pending events are processed.
TEST(ShellSelection, ProgramSelectedUserRaisesNothing)
{
    QStringListModel model({QStringLiteral("Ada"), QStringLiteral("Bert")});
    QListView list;
    list.setModel(&model);
    QSignalSpy changed(list.selectionModel(), &QItemSelectionModel::selectionChanged);
    QSignalSpy current(list.selectionModel(), &QItemSelectionModel::currentChanged);
    selectUserSilently(list, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count() + current.count(), 0);
    ASSERT_EQ(list.selectionModel()->selectedIndexes().size(), 1);
    EXPECT_EQ(list.selectionModel()->selectedIndexes().first().row(), 1);
}

// Ada has an address and Bert an empty one. A user with an address is shown by the address alone,
// with name and address as the tooltip. A user without one is labelled "(No email)", disabled and
// refuses a check, so setAllChecked(true) ticks row 0 only.
TEST(ShellRecipients, LabelsTooltipsAndUsersWithoutEmailNeverTicked)
{
    RecipientModel model;
    model.setUsers({QStringLiteral("Ada"), QStringLiteral("Bert")},
                   {QStringLiteral("ada@example.org"), QString()});
    EXPECT_EQ(model.data(model.index(0)).toString(), QStringLiteral("ada@example.org"));
    EXPECT_EQ(model.data(model.index(0), Qt::ToolTipRole).toString(),
              QStringLiteral("Ada (ada@example.org)"));
    EXPECT_EQ(model.data(model.index(1)).toString(), QStringLiteral("Bert (No email)"));
    EXPECT_FALSE(model.flags(model.index(1)) & Qt::ItemIsEnabled);
    EXPECT_FALSE(model.setData(model.index(1), Qt::Checked, Qt::CheckStateRole));
    model.setAllChecked(true);
    EXPECT_EQ(model.checkedRows(), QList<int>{0});
    model.setAllChecked(false);
    EXPECT_TRUE(model.checkedRows().isEmpty());
}

// Filters arrive as pipe-separated label and pattern pairs; each becomes "label (pattern)", pairs
// are joined with ";;", and a label that already carries its bracketed pattern does not get it
// twice. displayText turns carriage returns into newlines.
TEST(ShellPrompts, FilterAndLineBreaksTakeQtForm)
{
    EXPECT_EQ(QtPrompts::qtFilter(QStringLiteral("Nolt System Backup|*.ntsb")),
              QStringLiteral("Nolt System Backup (*.ntsb)"));
    EXPECT_EQ(QtPrompts::qtFilter(QStringLiteral("Nolt System Backup (*.ntsb)|*.ntsb")),
              QStringLiteral("Nolt System Backup (*.ntsb)"));
    EXPECT_EQ(QtPrompts::qtFilter(QStringLiteral("Backups|*.ntsb|All files|*.*")),
              QStringLiteral("Backups (*.ntsb);;All files (*.*)"));
    EXPECT_EQ(QtPrompts::displayText(QStringLiteral("a\rb")), QStringLiteral("a\nb"));
}

} // namespace
} // namespace nolt::test
