/*
 * Composes the catalogue feature from three controllers and answers the Console's questions about
 * what the catalogue shows by reading the current state of its widgets. Notes are built first, the
 * user records controller is given the notes controller, and the program controller is given the
 * user records controller. The object registers itself with the Console as its catalogue view and
 * unregisters on destruction.
 */
#include "catalogue/catalogue_controller.h"

#include "catalogue/notes_controller.h"
#include "catalogue/program_controller.h"
#include "catalogue/program_frame.h"
#include "catalogue/user_form_tab.h"
#include "catalogue/user_list_panel.h"
#include "catalogue/user_records_controller.h"
#include "ui/console.h"
#include "ui/placeholder_field.h"

#include <QComboBox>
#include <QLineEdit>

namespace nolt {

// The initializers run in member declaration order (notes, users, programs); each later controller
// takes a reference to an earlier one, so reordering those members would hand over an
// unconstructed object.
CatalogueController::CatalogueController(Console& console, const CatalogueFrame& frame, QObject* parent)
    : QObject(parent), m_console(console), m_frame(frame),
      m_notes(std::make_unique<NotesController>(console, frame)),
      m_users(std::make_unique<UserRecordsController>(console, frame, *m_notes)),
      m_programs(std::make_unique<ProgramController>(console, frame, *m_users))
{
    // The composer reloads the program after a run that mailed everyone.
    connect(&console, &Console::loadProgramRequested, m_programs.get(), &ProgramController::loadProgram);
    console.setCatalogueView(this);
}

CatalogueController::~CatalogueController()
{
    // Unregistering happens only when the Console still points here, so a view registered later is
    // not cleared by this one's destruction.
    if (m_console.catalogueView() == this)
        m_console.setCatalogueView(nullptr);
}

QString CatalogueController::selectedProgram() const
{
    return m_frame.programFrame.ui().programs->currentText();
}

std::optional<QString> CatalogueController::selectedUser() const
{
    const UserListPanel& list = m_frame.userList;
    // A negative row means nothing is selected; this gives nullopt, which is kept distinct from a
    // selected user whose name is empty.
    if (list.selectedRow() < 0)
        return std::nullopt;
    return list.selectedName();
}

QString CatalogueController::userSearchText() const
{
    return m_frame.userList.ui().search->textOrEmpty();
}

QString CatalogueController::userEmail() const
{
    return m_frame.userForm.ui().email->text();
}

} // namespace nolt
