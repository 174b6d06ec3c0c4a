#pragma once

#include <QObject>

#include <memory>

namespace nolt {

class Console;
class NotesController;
class ProgramController;
class UserRecordsController;
class Windows;

// Entry point of the catalogue feature: programs, user records and notes.
class CatalogueController final : public QObject
{
    Q_OBJECT
public:
    CatalogueController(Console& console, Windows& windows, QObject* parent = nullptr);
    ~CatalogueController() override;

private:
    std::unique_ptr<NotesController> m_notes;
    std::unique_ptr<UserRecordsController> m_users;
    std::unique_ptr<ProgramController> m_programs;
};

} // namespace nolt
