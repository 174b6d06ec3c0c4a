#pragma once

#include "service/answer.h"

#include <QString>

namespace nolt {

class Console;
class ProgramSettingsWindow;

// The offline days of a program in "Program Settings": kept per program by servers of protocol 2 only. Any
// other server is sent exactly what it always was, and the window shows no days.
class ProgramLeaseDays final
{
public:
    explicit ProgramLeaseDays(Console& console) : m_console(console) {}

    // Reads the program's stored days into the window, or hides them where the server has none to give.
    void load(ProgramSettingsWindow& window, const QString& programId);
    // "saveProgramSettings", with the days when they were shown.
    Answer save(const ProgramSettingsWindow& window, const QString& ban, const QString& programId);

private:
    Console& m_console;
};

} // namespace nolt
