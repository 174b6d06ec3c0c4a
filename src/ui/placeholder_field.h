#pragma once

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>

namespace nolt {

// A one-line field that shows a grey hint (the palette's placeholder colour) as its own text while empty. The
// hint is the field's real text, as the handlers expect: they test isPlaceholder() (or use textOrEmpty())
// before trusting text(). The hint is swapped with setText, which never emits textEdited(), so a filter
// connected to textEdited() reacts only to typing.
class PlaceholderField final : public QLineEdit
{
    Q_OBJECT
public:
    explicit PlaceholderField(const QString& placeholder, QWidget* parent = nullptr);

    // The button that is enabled while the field is being typed in ("Add", "Send").
    void setButton(QAbstractButton* button);

    const QString& placeholder() const { return m_placeholder; }
    bool isPlaceholder() const { return text() == m_placeholder; }
    QString textOrEmpty() const { return isPlaceholder() ? QString() : text(); }

    // Puts the grey hint back and disables the button, whatever the field held.
    void reset();

    // Wide enough to show the whole hint.
    QSize minimumSizeHint() const override;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setGrey(bool grey);

    QString m_placeholder;
    QPointer<QAbstractButton> m_button;
    bool m_grey = false;
};

} // namespace nolt
