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
    // The protocol's own copied fields lead the table, in the order Controls names them.
    Q_ASSERT(m_fields.size() >= 8);
    m_ui = {m_fields[0], m_fields[1], m_fields[2], m_fields[3],
            m_fields[4], m_fields[5], m_fields[6], m_fields[7]};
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
