#pragma once

#include "catalogue/catalogue_frame.h"
#include "ui/catalogue_view.h"

#include <QObject>

#include <memory>

namespace nolt {

class Console;
class NotesController;
class ProgramController;
class UserRecordsController;

// Entry point of the catalogue feature: programs, user records and notes. It is the Console's view of what
// the catalogue shows.
class CatalogueController final : public QObject, public CatalogueView
{
    Q_OBJECT
public:
    CatalogueController(Console& console, const CatalogueFrame& frame, QObject* parent = nullptr);
    ~CatalogueController() override;

    QString selectedProgram() const override;
    std::optional<QString> selectedUser() const override;
    QString userSearchText() const override;
    QString userEmail() const override;

private:
    Console& m_console;
    CatalogueFrame m_frame;
    std::unique_ptr<NotesController> m_notes;
    std::unique_ptr<UserRecordsController> m_users;
    std::unique_ptr<ProgramController> m_programs;
};

} // namespace nolt
