#include "ui/placeholder_field.h"

#include <QAbstractButton>
#include <QEvent>
#include <QStyle>
#include <QStyleOptionFrame>

namespace nolt {

PlaceholderField::PlaceholderField(const QString& placeholder, QWidget* parent)
    : QLineEdit(parent), m_placeholder(placeholder)
{
    reset();
}

void PlaceholderField::setButton(QAbstractButton* button)
{
    m_button = button;
    if (m_button)
        m_button->setEnabled(!isPlaceholder());
}

void PlaceholderField::reset()
{
    setText(m_placeholder);
    // A narrow field would otherwise show the hint's tail.
    setCursorPosition(0);
    setGrey(true);
    if (m_button)
        m_button->setEnabled(false);
}

QSize PlaceholderField::minimumSizeHint() const
{
    QSize size = QLineEdit::minimumSizeHint();
    QStyleOptionFrame option;
    initStyleOption(&option);
    // The line edit's own text margins (2 pixels a side) inside the frame the style draws.
    const QMargins margins = textMargins();
    const QSize text(fontMetrics().horizontalAdvance(m_placeholder) + 4 + margins.left() + margins.right(),
                     size.height());
    size.setWidth(
        qMax(size.width(), style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, this).width()));
    return size;
}

void PlaceholderField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    setGrey(false);
    if (isPlaceholder()) {
        clear();
        if (m_button)
            m_button->setEnabled(true);
    }
}

void PlaceholderField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (text().trimmed().isEmpty())
        reset();
}

void PlaceholderField::setGrey(bool grey)
{
    m_grey = grey;
    // Typed text takes the palette's Text on Base as every field does; the hint its PlaceholderText.
    setPalette(QPalette());
    if (grey) {
        QPalette pal = palette();
        pal.setColor(QPalette::Text, pal.color(QPalette::PlaceholderText));
        setPalette(pal);
    }
}

void PlaceholderField::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    // A new desktop palette: the hint takes its grey again.
    if (event->type() == QEvent::ApplicationPaletteChange && m_grey)
        setGrey(true);
}

} // namespace nolt
