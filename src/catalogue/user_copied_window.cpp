#include "catalogue/user_copied_window.h"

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
    const QList<std::pair<const char*, QLineEdit**>> rows{{"Email:", &m_ui.email},
                                                          {"Home Phone:", &m_ui.homePhone},
                                                          {"Cell Phone:", &m_ui.cellPhone},
                                                          {"Address:", &m_ui.address},
                                                          {"City:", &m_ui.city},
                                                          {"State:", &m_ui.state},
                                                          {"Zip:", &m_ui.zip},
                                                          {"Country:", &m_ui.country}};
    const QStringList names{"copiedEmail", "copiedHomePhone", "copiedCellPhone", "copiedAddress",
                            "copiedCity",  "copiedState",     "copiedZip",       "copiedCountry"};
    for (int i = 0; i < rows.size(); ++i) {
        QLineEdit* f = lineField(names.at(i));
        *rows.at(i).second = f;
        form->addRow(QString::fromLatin1(rows.at(i).first), f);
    }
    fitToLayout();
}

QList<QLineEdit*> UserCopiedWindow::fields() const
{
    return {m_ui.email, m_ui.homePhone, m_ui.cellPhone, m_ui.address,
            m_ui.city,  m_ui.state,     m_ui.zip,       m_ui.country};
}

void UserCopiedWindow::clearFields()
{
    for (QLineEdit* f : fields())
        f->clear();
}

} // namespace nolt
