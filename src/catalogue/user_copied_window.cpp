#include "catalogue/user_copied_window.h"

#include "service/user_fields.h"
#include "ui/widget_factory.h"

#include <QFormLayout>
#include <QLineEdit>

namespace nolt {

UserCopiedWindow::UserCopiedWindow(QWidget* parent)
    : SecondaryWindow(QStringLiteral("User Copied Information"), QSize(251, 200), Frame::ToolWithCloseBox,
                      parent)
{
    setObjectName(QStringLiteral("userCopiedWindow"));
    auto* form = new QFormLayout(this);
    compact(*form, 6, 3);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // One row per copied field of the record, in its order.
    for (const UserField& field : kUserFields) {
        if (!field.copyLabel)
            continue;
        QLineEdit* line = lineField(QStringLiteral("copied") + QLatin1String(field.objectName));
        m_fields.append(line);
        form->addRow(QLatin1String(field.copyLabel) + QLatin1Char(':'), line);
    }
    const auto named = [this](const char* name) {
        return findChild<QLineEdit*>(QStringLiteral("copied") + QLatin1String(name));
    };
    m_ui = {named("Email"), named("HomePhone"), named("CellPhone"), named("Address"),
            named("City"),  named("State"),     named("Zip"),       named("Country")};
    fitToLayout();
}

QList<QLineEdit*> UserCopiedWindow::fields() const
{
    return m_fields;
}

void UserCopiedWindow::clearFields()
{
    for (QLineEdit* f : fields())
        f->clear();
}

} // namespace nolt
