#pragma once

#include "catalogue/catalogue_frame.h"

#include <QObject>

namespace nolt {

class Console;
class UserRecordsController;

// The program list and its frame: selecting and loading a program, add, rename, delete, and the
// "Program Settings" window with the ban state.
class ProgramController final : public QObject
{
    Q_OBJECT
public:
    ProgramController(Console& console, const CatalogueFrame& frame, UserRecordsController& users,
                      QObject* parent = nullptr);

    // Loads the program's ban state and users.
    void loadProgram(const QString& name);

private:
    void selectProgram();
    void forgetSelection();
    void listPrograms(const QStringList& names);
    void addProgram();
    void deleteProgram();
    void renameProgram();
    void openSettings();
    void saveSettings();
    void showBanLabel();
    QString selectedProgram() const;

    Console& m_console;
    CatalogueFrame m_frame;
    UserRecordsController& m_users;
};

} // namespace nolt
