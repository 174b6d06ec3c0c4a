#include "shell/widget_factory.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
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

} // namespace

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
    compact(*content, 4, 3);
    content->setContentsMargins(3, 1, 3, 3);
    box->setLayout(content);
    return box;
}

QPushButton* button(const QString& text, const QString& objectName, const QString& tip)
{
    auto* b = new QPushButton(text);
    b->setObjectName(objectName);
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

QLabel* link(const QString& text, const QString& objectName)
{
    auto* label =
        new QLabel(QStringLiteral("<a href=\"#\" style=\"color:#0000ff\">%1</a>").arg(text.toHtmlEscaped()));
    label->setObjectName(objectName);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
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
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionsMovable(false);
    for (int i = 0; i < widths.size(); ++i)
        tree->setColumnWidth(i, widths.at(i));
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
