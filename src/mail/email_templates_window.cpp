/*
 * Builds the template manager. On the left is a fixed-width Templates frame with the list and a
 * two-by-two grid of Add, Rename, Delete and Select. Beside it is an Edit Template frame with the
 * editor and Save, and Close sits along the bottom. It also creates the editor's placeholder menu,
 * which the window owns and hands out to whoever answers the editor's right clicks.
 */
#include "mail/email_templates_window.h"

#include "mail/mail_text.h"
#include "ui/widget_factory.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace nolt {

EmailTemplatesWindow::EmailTemplatesWindow(QWidget* parent)
    : SecondaryWindow(QStringLiteral("Email Templates"), QSize(595, 296), Frame::CloseBox, parent)
{
    setObjectName(QStringLiteral("emailTemplatesWindow"));
    m_ui.templates = new QListWidget;
    m_ui.templates->setObjectName(QStringLiteral("templateList"));
    m_ui.add =
        button(QStringLiteral("&Add"), QStringLiteral("templateAdd"), QStringLiteral("Add a template"));
    m_ui.rename = button(QStringLiteral("&Rename"), QStringLiteral("templateRename"),
                         QStringLiteral("Rename the selected template"));
    m_ui.remove = button(QStringLiteral("&Delete"), QStringLiteral("templateDelete"),
                         QStringLiteral("Delete the selected template"));
    m_ui.select = button(QStringLiteral("S&elect"), QStringLiteral("templateSelect"));
    m_ui.editor = new QPlainTextEdit;
    m_ui.editor->setObjectName(QStringLiteral("templateEditor"));
    // Right clicks emit customContextMenuRequested instead of opening Qt's own edit menu, so the
    // placeholder menu can be shown there.
    m_ui.editor->setContextMenuPolicy(Qt::CustomContextMenu);
    m_ui.save = button(QStringLiteral("&Save"), QStringLiteral("templateSave"));
    m_ui.close = button(QStringLiteral("&Close"), QStringLiteral("templateClose"));
    setCancelButton(*m_ui.close);
    deleteKeyPresses(*m_ui.templates, *m_ui.remove);

    auto* list = new QVBoxLayout;
    list->addWidget(m_ui.templates, 1);
    auto* buttons = new QGridLayout;
    buttons->setSpacing(2);
    buttons->addWidget(m_ui.add, 0, 0);
    buttons->addWidget(m_ui.rename, 0, 1);
    buttons->addWidget(m_ui.remove, 1, 0);
    buttons->addWidget(m_ui.select, 1, 1);
    list->addLayout(buttons);
    auto* templates = framed(QStringLiteral("Templates"), list);
    // Fixed width, so resizing the window grows only the editor frame.
    templates->setFixedWidth(190);

    auto* edit = new QVBoxLayout;
    edit->addWidget(m_ui.editor, 1);
    edit->addLayout(row({m_ui.save}, true));

    auto* top = new QHBoxLayout;
    top->addWidget(templates);
    top->addWidget(framed(QStringLiteral("Edit Template"), edit), 1);
    auto* layout = new QVBoxLayout(this);
    compact(*layout, 4, 3);
    layout->addLayout(top, 1);
    layout->addLayout(row({m_ui.close}, true));

    // Parented to the window, so Qt deletes it with the window; it is filled once here, not at
    // each right click.
    m_placeholderMenu = new QMenu(this);
    m_placeholderMenu->setObjectName(QStringLiteral("templatePlaceholderMenu"));
    addPlaceholderItems(*m_placeholderMenu);
    fitToLayout();
}

} // namespace nolt
