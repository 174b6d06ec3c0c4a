#include "ui/widget_factory.h"

#include "ui/accessible_roles.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace nolt {

namespace {

// Qt's tree views draw no cell borders; the record lists are read across columns, so each cell gets a
// right and a bottom line in the palette's grid colour (also right under a dark theme).
class GridDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        painter->save();
        painter->setPen(gridColour(option.palette));
        const QRect cell = option.rect;
        painter->drawLine(cell.topRight(), cell.bottomRight());
        painter->drawLine(cell.bottomLeft(), cell.bottomRight());
        painter->restore();
    }
};

bool isActivationKey(const QKeyEvent& event)
{
    const int key = event.key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

// QPushButton presses on Return only as a dialog's (auto-)default button; these windows have none, so a
// focused button presses on Return itself. Qt's styles also give every captioned button at least 80 pixels,
// more than the rows of buttons in these windows have at the default font. The caption is what must fit: the
// button asks for that much, with the style's margins, as its minimum, and keeps the style's width wherever
// the row has the room.
class KeyButton final : public QPushButton
{
public:
    using QPushButton::QPushButton;

    QSize minimumSizeHint() const override
    {
        const QSize hint = sizeHint();
        const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
        const int margin = style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, this);
        const int caption = fontMetrics().size(Qt::TextShowMnemonic, text()).width();
        return {qMin(hint.width(), caption + 2 * (frame + margin)), hint.height()};
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            event->modifiers() == Qt::NoModifier) {
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

// One Tab stop: the label takes the focus itself and draws the focus frame around its text. Qt's keyboard
// access to links would add a second stop (the link inside the label) that no style draws.
class LinkLabel final : public QLabel
{
public:
    explicit LinkLabel(const QString& shownText) : m_shownText(shownText) {}

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (isActivationKey(*event) && event->modifiers() == Qt::NoModifier) {
            emit linkActivated(QStringLiteral("#"));
            return;
        }
        QLabel::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent* event) override
    {
        QLabel::paintEvent(event);
        if (!hasFocus())
            return;
        QPainter painter(this);
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.backgroundColor = palette().color(QPalette::Window);
        const QSize textSize = fontMetrics().size(Qt::TextShowMnemonic, m_shownText) + QSize(4, 2);
        option.rect = QStyle::alignedRect(layoutDirection(), alignment(), textSize, contentsRect());
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }

private:
    QString m_shownText;
};

bool namesItself(const QWidget& w)
{
    const auto* button = qobject_cast<const QAbstractButton*>(&w);
    return (button && !button->text().isEmpty()) || isLink(w);
}

// Names the unnamed controls of a frame's content; `label` carries the text of the last plain label seen.
void nameControls(const QString& title, const QLayout& layout, QString& label)
{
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
            label = shownText(text->text()).remove(QLatin1Char(':')).trimmed();
            continue;
        }
        if (w->accessibleName().isEmpty() && !namesItself(*w))
            w->setAccessibleName(label.isEmpty() ? title : label);
    }
}

// Keeps a list's columns at least as wide as the table's pixels, and wide enough for their captions and for
// the values shown in them under the current font. Runs once per batch of changes, after the batch, so that
// filling a long list row by row measures it once.
class ColumnFitter final : public QObject
{
public:
    ColumnFitter(QTreeWidget& tree, const QList<int>& widths) : QObject(&tree), m_tree(tree), m_widths(widths)
    {
        QAbstractItemModel* model = tree.model();
        connect(model, &QAbstractItemModel::rowsInserted, this, &ColumnFitter::schedule);
        connect(model, &QAbstractItemModel::dataChanged, this, &ColumnFitter::schedule);
        connect(model, &QAbstractItemModel::modelReset, this, &ColumnFitter::schedule);
        tree.installEventFilter(this);
        m_remeasure = true;
        fit();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
            m_remeasure = true;
            schedule();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void schedule()
    {
        if (m_scheduled)
            return;
        m_scheduled = true;
        QMetaObject::invokeMethod(this, &ColumnFitter::fit, Qt::QueuedConnection);
    }

    void fit()
    {
        m_scheduled = false;
        // New rows only widen a column, so one the author widened stays so; a new font measures afresh.
        const bool exact = std::exchange(m_remeasure, false);
        QHeaderView* header = m_tree.header();
        for (int i = 0; i < m_widths.size(); ++i) {
            // QTreeView hides its measure of the shown rows; the base class offers it.
            const int values = static_cast<const QAbstractItemView&>(m_tree).sizeHintForColumn(i);
            const int width = qMax(m_widths.at(i), qMax(header->sectionSizeHint(i), values));
            if (width > header->sectionSize(i) || (exact && width != header->sectionSize(i)))
                m_tree.setColumnWidth(i, width);
        }
    }

    QTreeWidget& m_tree;
    QList<int> m_widths;
    bool m_scheduled = false;
    bool m_remeasure = false;
};

// Gives a label the room of a sample text under its current font, also after the font changes.
class RoomKeeper final : public QObject
{
public:
    RoomKeeper(QWidget& widget, const QString& sample, int lines)
        : QObject(&widget), m_widget(widget), m_sample(sample), m_lines(lines)
    {
        widget.installEventFilter(this);
        apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FontChange)
            apply();
        return QObject::eventFilter(watched, event);
    }

private:
    void apply()
    {
        // Measured as a label measures its own text.
        const QFontMetrics metrics = m_widget.fontMetrics();
        int width = metrics.boundingRect(QRect(0, 0, 4000, 4000), Qt::AlignLeft, m_sample).width();
        const QMargins margins = m_widget.contentsMargins();
        width += margins.left() + margins.right();
        if (auto* view = qobject_cast<QAbstractItemView*>(&m_widget)) {
            // A list row: its check box, the cell's margins, the frame and a scroll bar beside it.
            const QStyle* style = view->style();
            width += style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, view) +
                     4 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) +
                     style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view) + 2 * view->frameWidth();
        }
        m_widget.setMinimumWidth(width);
        if (m_lines > 1)
            m_widget.setMinimumHeight(m_lines * metrics.lineSpacing() + margins.top() + margins.bottom());
    }

    QWidget& m_widget;
    QString m_sample;
    int m_lines;
};

} // namespace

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
    const QPoint cursor = QCursor::pos();
    if (anchor.rect().contains(anchor.mapFromGlobal(cursor)))
        return cursor;
    return anchor.mapToGlobal(anchor.rect().bottomLeft());
}

void nameTabPages(QTabWidget& tabs)
{
    for (int i = 0; i < tabs.count(); ++i) {
        QWidget* page = tabs.widget(i);
        if (page->accessibleName().isEmpty())
            page->setAccessibleName(shownText(tabs.tabText(i)));
    }
}

QList<QKeySequence> standardKeys(QKeySequence::StandardKey key, const QKeySequence& fallback)
{
    QList<QKeySequence> keys = QKeySequence::keyBindings(key);
    if (keys.isEmpty())
        keys << fallback;
    return keys;
}

void deleteKeyPresses(QAbstractItemView& list, QAbstractButton& deleteButton)
{
    auto* shortcut = new QShortcut(QKeySequence::Delete, &list);
    shortcut->setContext(Qt::WidgetShortcut);
    QObject::connect(shortcut, &QShortcut::activated, &deleteButton, [button = &deleteButton] {
        if (button->isEnabled() && button->isVisible())
            button->click();
    });
}

void keepRoomFor(QWidget& widget, const QString& sample, int lines)
{
    new RoomKeeper(widget, sample, lines);
}

QColor gridColour(const QPalette& palette)
{
    return palette.color(QPalette::Mid);
}

QGroupBox* framed(const QString& title, QWidget* content, const QString& objectName)
{
    auto* layout = new QVBoxLayout;
    layout->addWidget(content);
    return framed(title, layout, objectName);
}

QGroupBox* framed(const QString& title, QLayout* content, const QString& objectName)
{
    auto* box = new QGroupBox(title);
    if (!objectName.isEmpty())
        box->setObjectName(objectName);
    QString label;
    nameControls(shownText(title), *content, label);
    compact(*content, 4, 3);
    content->setContentsMargins(3, 1, 3, 3);
    box->setLayout(content);
    return box;
}

QPushButton* button(const QString& text, const QString& objectName, const QString& tip)
{
    auto* b = new KeyButton(text);
    b->setObjectName(objectName);
    b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (!tip.isEmpty())
        b->setToolTip(tip);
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

namespace {

double luminance(const QColor& colour)
{
    auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

// A label's rich text takes its link colour when the text is set, not from the palette at paint time: the
// link is written again with the palette's colour whenever the palette changes.
class LinkColourer final : public QObject
{
public:
    LinkColourer(QLabel& label, const QString& text) : QObject(&label), m_label(label), m_text(text)
    {
        label.installEventFilter(this);
        apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange)
            apply();
        return QObject::eventFilter(watched, event);
    }

private:
    void apply()
    {
        const QString colour = linkColour(m_label.palette()).name();
        m_label.setText(
            QStringLiteral("<a href=\"#\" style=\"color:%1\">%2</a>").arg(colour, m_text.toHtmlEscaped()));
    }

    QLabel& m_label;
    QString m_text;
};

} // namespace

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

QColor linkColour(const QPalette& palette)
{
    const QColor background = palette.color(QPalette::Window);
    const QColor text = palette.color(QPalette::WindowText);
    QColor colour = palette.color(QPalette::Link);
    // Some themes keep a light theme's link colour on a dark window: it is drawn towards the window's text
    // colour until it reads as well as body text must (WCAG's 4.5:1), keeping as much of its hue as it can.
    for (int step = 1; step <= 10 && contrastRatio(colour, background) < 4.5; ++step) {
        const QColor link = palette.color(QPalette::Link);
        const double t = step / 10.0;
        colour = QColor::fromRgbF(link.redF() + (text.redF() - link.redF()) * t,
                                  link.greenF() + (text.greenF() - link.greenF()) * t,
                                  link.blueF() + (text.blueF() - link.blueF()) * t);
    }
    return colour;
}

QLabel* link(const QString& text, const QString& objectName)
{
    installAccessibleRoles();
    auto* label = new LinkLabel(text);
    label->setObjectName(objectName);
    // Marked before it has a text: setting the text already makes Qt create (and keep) its accessible
    // interface.
    markAsLink(*label, text);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    label->setFocusPolicy(Qt::StrongFocus);
    label->setCursor(Qt::PointingHandCursor);
    new LinkColourer(*label, text);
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
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionsMovable(false);
    new ColumnFitter(*tree, widths);
    if (grid == Grid::Lines)
        tree->setItemDelegate(new GridDelegate(tree));
    return tree;
}

void fillYesNoChoices(QComboBox& box)
{
    box.clear();
    box.addItems({QString(), QStringLiteral("Yes"), QStringLiteral("No")});
}

void selectChoice(QComboBox& box, const QString& text, Qt::MatchFlags flags)
{
    const int index = box.findText(text, flags);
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
    if (stretchFirst)
        layout->addStretch();
    for (QWidget* w : widgets)
        layout->addWidget(w);
    return layout;
}

} // namespace nolt
