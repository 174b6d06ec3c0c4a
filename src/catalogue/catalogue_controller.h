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

    ProgramController& programs() const { return *m_programs; }
    UserRecordsController& users() const { return *m_users; }
    NotesController& notes() const { return *m_notes; }

private:
    Console& m_console;
    Windows& m_windows;
    std::unique_ptr<NotesController> m_notes;
    std::unique_ptr<UserRecordsController> m_users;
    std::unique_ptr<ProgramController> m_programs;
};

} // namespace nolt
