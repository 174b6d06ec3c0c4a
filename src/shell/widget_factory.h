#pragma once

#include <QGroupBox>
#include <QList>
#include <QStringList>

class QBoxLayout;
class QColor;
class QPalette;
class QComboBox;

class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QWidget;

namespace nolt {

// Small builders shared by every window, so that each window's file reads as its list of controls. The
// windows have small client sizes at the default font: margins and spacing stay tight on purpose.

// A frame with a title around one widget or a layout.
QGroupBox* framed(const QString& title, QWidget* content, const QString& objectName = {});
QGroupBox* framed(const QString& title, QLayout* content, const QString& objectName = {});

QPushButton* button(const QString& text, const QString& objectName, const QString& tip = {});
// A one-line text field; read-only fields show values the author copies but does not type.
QLineEdit* lineField(const QString& objectName, bool readOnly = false);
// A hyperlink-style label; its linkActivated() is the click. Its colour is linkColour() of its palette.
QLabel* link(const QString& text, const QString& objectName);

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

// A text whose length varies (a status, a name) keeps at least the room of the sample under its font.
void keepRoomFor(QWidget& widget, const QString& sample);

// Tight margins and spacing.
void compact(QLayout& layout, int margin = 4, int spacing = 4);

QBoxLayout* row(const QList<QWidget*>& widgets, bool stretchFirst = false);

} // namespace nolt
