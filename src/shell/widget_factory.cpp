/*
 * Builds the controls every window shares: titled frames whose unnamed controls take accessible
 * names from the plain label before them or from the frame title, buttons and link labels that
 * also answer the keyboard, single-selection column lists with optional cell lines, and yes/no
 * combo boxes. Link labels are registered with the accessibility roles so that assistive tools see
 * them as links.
 */
#include "shell/widget_factory.h"

#include "shell/accessible_roles.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCursor>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace nolt {

namespace {

// Qt's tree views draw no cell borders; the record lists are read across columns, so each cell gets a
// right and a bottom line in the palette's grid colour (also right under a dark theme).
class GridDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The item is drawn first so the lines land on top of its background and selection highlight;
    // save and restore keep the pen change from reaching later cells.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        painter->save();
        painter->setPen(gridColour(option.palette));
        const QRect cell = option.rect;
        // Only the right and bottom edges are drawn; the left neighbour's right edge and the upper
        // row's bottom edge supply the other two, so no line is doubled.
        painter->drawLine(cell.topRight(), cell.bottomRight());
        painter->drawLine(cell.bottomLeft(), cell.bottomRight());
        painter->restore();
    }
};

// Return, the keypad's Enter and Space all count as activating.
bool isActivationKey(const QKeyEvent& event)
{
    const int key = event.key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

// QPushButton presses on Return only as a dialog's (auto-)default button; these windows have none, so a
// focused button presses on Return itself.
class KeyButton final : public QPushButton
{
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Only an unmodified Return or Enter clicks here; Space and keys with modifiers go on to
        // QPushButton's own handling.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            event->modifiers() == Qt::NoModifier) {
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

class LinkLabel final : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (isActivationKey(*event) && event->modifiers() == Qt::NoModifier) {
            // This is the same "#" as the link's href, so a key press reaches the same
            // linkActivated handlers as a mouse click does.
            emit linkActivated(QStringLiteral("#"));
            return;
        }
        QLabel::keyPressEvent(event);
    }
};

// A button with a caption, or a link label, already names itself to assistive tools, so it takes
// no name from a nearby label.
bool namesItself(const QWidget& w)
{
    const auto* button = qobject_cast<const QAbstractButton*>(&w);
    return (button && !button->text().isEmpty()) || isLink(w);
}

// Names the unnamed controls of a frame's content; `label` carries the text of the last plain label seen.
void nameControls(const QString& title, const QLayout& layout, QString& label)
{
    // Nested layouts are walked depth-first and share `label`, so a label in one row still names a
    // control in a following row.
    for (int i = 0; i < layout.count(); ++i) {
        QLayoutItem* item = layout.itemAt(i);
        if (const QLayout* inner = item->layout()) {
            nameControls(title, *inner, label);
            continue;
        }
        QWidget* w = item->widget();
        if (!w)
            continue;
        if (const auto* text = qobject_cast<const QLabel*>(w); text && !isLink(*text)) {
            // A label "&User name:" sets label to "User name": the mnemonic ampersand and the
            // colon are removed.
            label = shownText(text->text()).remove(QLatin1Char(':')).trimmed();
            continue;
        }
        // A name that is already set is kept; a control met before any plain label is named after
        // the frame's title.
        if (w->accessibleName().isEmpty() && !namesItself(*w))
            w->setAccessibleName(label.isEmpty() ? title : label);
    }
}

} // namespace

// Each ampersand is dropped and the character after it is kept, so "Save && &Exit" shows as "Save
// & Exit"; a lone "&" at the end is kept.
QString shownText(const QString& caption)
{
    QString shown;
    shown.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption.at(i) == QLatin1Char('&') && i + 1 < caption.size())
            ++i;
        shown += caption.at(i);
    }
    return shown;
}

QPoint popupPosition(const QWidget& anchor)
{
    // When the pointer is over the anchor, the popup opens at the pointer; otherwise it opens
    // under the anchor's bottom-left corner.
    const QPoint cursor = QCursor::pos();
    if (anchor.rect().contains(anchor.mapFromGlobal(cursor)))
        return cursor;
    return anchor.mapToGlobal(anchor.rect().bottomLeft());
}

void nameTabPages(QTabWidget& tabs)
{
    // Each unnamed tab page is named after its tab caption without the mnemonic ampersands; a page
    // that already has a name keeps it.
    for (int i = 0; i < tabs.count(); ++i) {
        QWidget* page = tabs.widget(i);
        if (page->accessibleName().isEmpty())
            page->setAccessibleName(shownText(tabs.tabText(i)));
    }
}

QList<QKeySequence> standardKeys(QKeySequence::StandardKey key, const QKeySequence& fallback)
{
    // The platform may bind no keys to a standard action; the fallback is used then, so the list
    // is never empty.
    QList<QKeySequence> keys = QKeySequence::keyBindings(key);
    if (keys.isEmpty())
        keys << fallback;
    return keys;
}

void deleteKeyPresses(QAbstractItemView& list, QAbstractButton& deleteButton)
{
    // The shortcut belongs to the list and fires only while the list itself has focus.
    auto* shortcut = new QShortcut(QKeySequence::Delete, &list);
    shortcut->setContext(Qt::WidgetShortcut);
    QObject::connect(shortcut, &QShortcut::activated, &deleteButton, [button = &deleteButton] {
        // A disabled or hidden button is not clicked, so the key cannot do what the button would
        // refuse.
        if (button->isEnabled() && button->isVisible())
            button->click();
    });
}

QColor gridColour(const QPalette& palette)
{
    // Mid is a palette role that follows the theme, so the lines stay visible under dark palettes
    // too.
    return palette.color(QPalette::Mid);
}

QGroupBox* framed(const QString& title, QWidget* content, const QString& objectName)
{
    auto* layout = new QVBoxLayout;
    // A single widget is wrapped in a vertical layout so both overloads go through the layout
    // version.
    layout->addWidget(content);
    return framed(title, layout, objectName);
}

QGroupBox* framed(const QString& title, QLayout* content, const QString& objectName)
{
    auto* box = new QGroupBox(title);
    if (!objectName.isEmpty())
        box->setObjectName(objectName);
    QString label;
    // Naming starts with no label seen, so controls before any label take the frame title without
    // its ampersands.
    nameControls(shownText(title), *content, label);
    compact(*content, 4, 3);
    // compact gives 4-pixel margins and 3-pixel spacing; the margins are then narrowed to 3, 1, 3,
    // 3 so the content sits close under the title.
    content->setContentsMargins(3, 1, 3, 3);
    box->setLayout(content);
    return box;
}

QPushButton* button(const QString& text, const QString& objectName, const QString& tip)
{
    auto* b = new KeyButton(text);
    b->setObjectName(objectName);
    if (!tip.isEmpty())
        b->setToolTip(tip);
    // With autoDefault off the button does not become a default when focused; KeyButton handles
    // Return itself.
    b->setAutoDefault(false);
    return b;
}

QLineEdit* lineField(const QString& objectName, bool readOnly)
{
    auto* field = new QLineEdit;
    field->setObjectName(objectName);
    field->setReadOnly(readOnly);
    return field;
}

QLabel* link(const QString& text, const QString& objectName)
{
    // The accessibility factory is installed only on the first call, so every link built after it
    // gets the link role.
    installAccessibleRoles();
    auto* label = new LinkLabel;
    label->setObjectName(objectName);
    // Marked before it has a text: setting the text already makes Qt create (and keep) its accessible
    // interface.
    markAsLink(*label, text);
    label->setTextFormat(Qt::RichText);
    // The caption is HTML-escaped so characters such as < or & show as text, and the href "#"
    // matches what a key press emits.
    label->setText(QStringLiteral("<a href=\"#\" style=\"color:#0000ff\">%1</a>").arg(text.toHtmlEscaped()));
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // StrongFocus lets the label take focus by Tab, which LinkLabel needs in order to receive
    // Return, Enter and Space.
    label->setFocusPolicy(Qt::StrongFocus);
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

QTreeWidget* columnList(const QStringList& headers, const QList<int>& widths, const QString& objectName,
                        Grid grid)
{
    auto* tree = new QTreeWidget;
    tree->setObjectName(objectName);
    tree->setColumnCount(static_cast<int>(headers.size()));
    tree->setHeaderLabels(headers);
    tree->setRootIsDecorated(false);
    tree->setItemsExpandable(false);
    tree->setUniformRowHeights(true);
    tree->setAllColumnsShowFocus(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The last column does not stretch, so every column keeps the width it is given.
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionsMovable(false);
    // widths may list fewer columns than headers; a column with no width keeps Qt's default.
    for (int i = 0; i < widths.size(); ++i)
        tree->setColumnWidth(i, widths.at(i));
    if (grid == Grid::Lines)
        tree->setItemDelegate(new GridDelegate(tree));
    return tree;
}

void fillYesNoChoices(QComboBox& box)
{
    box.clear();
    // The empty first entry stands for no choice, and selectChoice falls back to it.
    box.addItems({QString(), QStringLiteral("Yes"), QStringLiteral("No")});
}

void selectChoice(QComboBox& box, const QString& text, Qt::MatchFlags flags)
{
    const int index = box.findText(text, flags);
    // findText gives -1 when nothing matches; the first, empty entry is chosen then.
    box.setCurrentIndex(index < 0 ? 0 : index);
}

void compact(QLayout& layout, int margin, int spacing)
{
    layout.setContentsMargins(margin, margin, margin, margin);
    layout.setSpacing(spacing);
}

QBoxLayout* row(const QList<QWidget*>& widgets, bool stretchFirst)
{
    auto* layout = new QHBoxLayout;
    compact(*layout, 0, 4);
    // With stretchFirst the stretch comes before the widgets, pushing them to the right end of the
    // row.
    if (stretchFirst)
        layout->addStretch();
    for (QWidget* w : widgets)
        layout->addWidget(w);
    return layout;
}

} // namespace nolt
