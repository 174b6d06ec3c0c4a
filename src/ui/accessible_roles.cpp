/*
 * Gives assistive tools the right role for two kinds of widget: secondary windows report as
 * dialogs, and labels marked as links report as links with a press action that emits
 * linkActivated. A label counts as a link once markAsLink has stored its caption in a dynamic
 * property; that caption also serves as its name when no accessible name is set.
 */
#include "ui/accessible_roles.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>

namespace nolt {

namespace {

constexpr char kLinkCaption[] = "noltLinkCaption";

class LinkAccessible final : public QAccessibleWidget
{
public:
    explicit LinkAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override
    {
        // An explicit accessible name wins; otherwise the caption stored by markAsLink gives the
        // plain text without the label's markup.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return widget()->property(kLinkCaption).toString();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString& name) override
    {
        // A disabled link ignores the press.
        if (name == pressAction() && widget()->isEnabled())
            emit static_cast<QLabel*>(widget())->linkActivated(QStringLiteral("#"));
    }
};

QAccessibleInterface* roleFor(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    // Qt tries the factory with each class name up the object's meta-object chain, so windows
    // derived from SecondaryWindow also become dialogs, and LinkLabel, with no Q_OBJECT, is seen
    // as QLabel.
    if (className == QLatin1String("nolt::SecondaryWindow"))
        return new QAccessibleWidget(widget, QAccessible::Dialog);
    if (className == QLatin1String("QLabel") && isLink(*widget))
        return new LinkAccessible(static_cast<QLabel*>(widget));
    // Returning nullptr lets Qt fall back to its own interfaces for every other widget.
    return nullptr;
}

} // namespace

void installAccessibleRoles()
{
    // A function-local static runs its initialiser only once, so repeated calls install the
    // factory once.
    static const bool installed = [] {
        QAccessible::installFactory(&roleFor);
        return true;
    }();
    Q_UNUSED(installed);
}

void markAsLink(QLabel& label, const QString& caption)
{
    label.setProperty(kLinkCaption, caption);
}

bool isLink(const QWidget& widget)
{
    // A property that was never set reads as an invalid QVariant, so any caption, even an empty
    // one, marks the label as a link.
    return widget.property(kLinkCaption).isValid();
}

} // namespace nolt
