#include "catalogue/catalogue_controller.h"

#include "catalogue/notes_controller.h"
#include "catalogue/program_controller.h"
#include "catalogue/user_records_controller.h"
#include "shell/console.h"
#include "shell/windows.h"

namespace nolt {

CatalogueController::CatalogueController(Console& console, Windows& windows, QObject* parent)
    : QObject(parent), m_notes(std::make_unique<NotesController>(console, windows)),
      m_users(std::make_unique<UserRecordsController>(console, windows, *m_notes)),
      m_programs(std::make_unique<ProgramController>(console, windows, *m_users))
{
    // The composer reloads the program after a run that mailed everyone.
    connect(&console, &Console::loadProgramRequested, m_programs.get(), &ProgramController::loadProgram);
}

CatalogueController::~CatalogueController() = default;

} // namespace nolt
