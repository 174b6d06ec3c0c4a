/*
 * Builds the program area of the main window: a "Program" frame with the program combo box above
 * Settings, Rename and Delete, and an "Add Program" frame with a placeholder field beside an Add
 * button. The controls are only built and laid out here; ProgramController connects to them
 * through ui().
 */
#include "catalogue/program_frame.h"

#include "ui/placeholder_field.h"
#include "ui/widget_factory.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace nolt {

ProgramFrame::ProgramFrame(QWidget* parent) : QWidget(parent)
{
    m_ui.programs = new QComboBox;
    m_ui.programs->setObjectName(QStringLiteral("programList"));
    m_ui.settings = button(QStringLiteral("Setti&ngs"), QStringLiteral("programSettings"));
    m_ui.rename = button(QStringLiteral("&Rename"), QStringLiteral("programRename"));
    m_ui.remove = button(QStringLiteral("De&lete"), QStringLiteral("programDelete"));
    m_ui.newProgram = new PlaceholderField(QStringLiteral("Enter Program Name"));
    m_ui.newProgram->setObjectName(QStringLiteral("addProgramField"));
    m_ui.add = button(QStringLiteral("Add"), QStringLiteral("addProgram"));
    m_ui.newProgram->setButton(m_ui.add);
    // The button keeps to its word, so the narrow frame leaves room for the whole grey hint.
    m_ui.add->setMaximumWidth(m_ui.add->fontMetrics().horizontalAdvance(m_ui.add->text()) + 20);

    auto* program = new QVBoxLayout;
    program->addWidget(m_ui.programs);
    program->addLayout(row({m_ui.settings, m_ui.rename, m_ui.remove}));
    auto* add = new QHBoxLayout;
    // Stretch factor 1 gives the field all spare width, while the Add button keeps its capped
    // width.
    add->addWidget(m_ui.newProgram, 1);
    add->addWidget(m_ui.add);

    auto* layout = new QVBoxLayout(this);
    compact(*layout, 0, 2);
    layout->addWidget(framed(QStringLiteral("Program"), program));
    layout->addWidget(framed(QStringLiteral("Add Program"), add));
}

void ProgramFrame::showBanned(bool banned)
{
    // Only the trailing asterisk differs, so the N mnemonic is the same in both states.
    m_ui.settings->setText(banned ? QStringLiteral("Setti&ngs*") : QStringLiteral("Setti&ngs"));
}

} // namespace nolt
