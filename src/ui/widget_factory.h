#pragma once

#include <QGroupBox>
#include <QKeySequence>
#include <QList>
#include <QStringList>

class QAbstractButton;
class QAbstractItemView;
class QBoxLayout;
class QColor;
class QPalette;
class QPoint;
class QComboBox;

class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QWidget;

namespace nolt {

// Small builders shared by every window, so that each window's file reads as its list of controls. The
// windows have small client sizes at the default font: margins and spacing stay tight on purpose.

// A frame with a title around one widget or a layout. A control in it that has no accessible name of its own
// is named after the frame's title, or after the label that precedes it in the frame: that is how the author
// finds it on screen, and a screen reader would otherwise announce nothing or an enclosing frame.
QGroupBox* framed(const QString& title, QWidget* content, const QString& objectName = {});
QGroupBox* framed(const QString& title, QLayout* content, const QString& objectName = {});

// A push button that Return and Enter press as well as Space while it has the focus. It is never a default
// button: Return in a text field next to it presses nothing (the login fields rely on that).
QPushButton* button(const QString& text, const QString& objectName, const QString& tip = {});
// A one-line text field; read-only fields show values the author copies but does not type.
QLineEdit* lineField(const QString& objectName, bool readOnly = false);
// A hyperlink-style label; its linkActivated() is the click. Tab reaches it and Return, Enter or Space
// activate it; assistive tools see a link named by its text.
QLabel* link(const QString& text, const QString& objectName);

// The Delete key in a focused list presses that list's own "Delete" button, when the button is usable.
void deleteKeyPresses(QAbstractItemView& list, QAbstractButton& deleteButton);

// Where a pop-up menu opened from a control goes: at the mouse when the mouse is over the control (a click),
// else under the control (the keyboard).
QPoint popupPosition(const QWidget& anchor);

// Names each page of the tabs after its tab, where the page has no name of its own.
void nameTabPages(QTabWidget& tabs);

// The desktop's keys for a standard action, or the fallback where the platform names none (the minimal and
// offscreen platforms know no Quit, for one).
QList<QKeySequence> standardKeys(QKeySequence::StandardKey key, const QKeySequence& fallback);

// A caption as it is drawn: without the '&' that marks its mnemonic ("&&" stays one '&').
QString shownText(const QString& caption);

// A whole-row, single-selection list with the given columns and pixel widths, with or without lines
// between its cells. A column is widened where its caption or a value shown in it needs more, so that
// nothing in it is elided.
enum class Grid
{
    None,
    Lines
};
QTreeWidget* columnList(const QStringList& headers, const QList<int>& widths, const QString& objectName,
                        Grid grid = Grid::None);
// The palette's link colour, made readable on the window's background where a theme's is not (4.5:1).
QColor linkColour(const QPalette& palette);
// WCAG's contrast ratio of two colours, from 1 (equal) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);

// The colour of those lines under a palette.
QColor gridColour(const QPalette& palette);

// The drop-down choices: empty, "Yes", "No".
void fillYesNoChoices(QComboBox& box);
// Selects the entry with that text, or the first (empty) entry when there is none.
void selectChoice(QComboBox& box, const QString& text,
                  Qt::MatchFlags flags = Qt::MatchExactly | Qt::MatchCaseSensitive);

// A text whose length varies (a status, a name) keeps at least the room of the sample under its font, and
// the height of that many lines.
void keepRoomFor(QWidget& widget, const QString& sample, int lines = 1);

// Tight margins and spacing.
void compact(QLayout& layout, int margin = 4, int spacing = 4);

QBoxLayout* row(const QList<QWidget*>& widgets, bool stretchFirst = false);

} // namespace nolt
