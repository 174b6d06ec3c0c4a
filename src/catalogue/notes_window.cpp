/*
 * Builds a notes editor window: a wrapping plain text editor framed as "Notes", with Clear on the
 * left and Save and Cancel on the right. Caption and object name come from the caller, so one
 * class can back separate windows, such as the user notes and key notes windows.
 */
#include "catalogue/notes_window.h"

#include "ui/widget_factory.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace nolt {

NotesWindow::NotesWindow(const QString& caption, const QString& objectName, QWidget* parent)
    : SecondaryWindow(caption, QSize(515, 289), Frame::CloseBox, parent)
{
    setObjectName(objectName);
    m_ui.editor = new QPlainTextEdit;
    m_ui.editor->setObjectName(QStringLiteral("notesWindowEditor"));
    m_ui.editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Lines break at word boundaries where possible and anywhere otherwise, so one long unbroken
    // word wraps instead of scrolling sideways.
    m_ui.editor->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_ui.clear = button(QStringLiteral("&Clear"), QStringLiteral("notesWindowClear"));
    m_ui.save = button(QStringLiteral("&Save"), QStringLiteral("notesWindowSave"));
    m_ui.cancel = button(QStringLiteral("Ca&ncel"), QStringLiteral("notesWindowCancel"));
    setCancelButton(*m_ui.cancel);

    auto* layout = new QVBoxLayout(this);
    compact(*layout, 6, 4);
    layout->addWidget(framed(QStringLiteral("Notes"), m_ui.editor), 1);
    auto* buttons = row({m_ui.clear});
    // The stretch pushes Save and Cancel to the right edge while Clear stays on the left.
    buttons->addStretch();
    buttons->addWidget(m_ui.save);
    buttons->addWidget(m_ui.cancel);
    layout->addLayout(buttons);
    fitToLayout();
}

} // namespace nolt
