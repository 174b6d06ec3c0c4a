#pragma once

#include "common/csv.h"
#include "data/program_import.h"
#include "ui/lazy_window.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QAction;

namespace nolt {

class Console;
class ImportResultsWindow;
class MainFrame;
class RunProgress;
class WindowRules;

// What the feature is handed by the composition root: the "Data" menu's items, the rules windows are shown
// by, and the main window that owns its windows.
struct DataFrame
{
    QAction* exportUsersItem;
    QAction* importUsersItem;
    QAction* byteOrderMarkItem;
    WindowRules& rules;
    MainFrame& main;
};

// The "Data" menu: a program's users and keys out to a file and in from one.
class DataController final : public QObject
{
    Q_OBJECT
public:
    DataController(Console& console, const DataFrame& frame, QObject* parent = nullptr);
    ~DataController() override;

    // Built when first shown.
    ImportResultsWindow& resultsWindow() const;
    // The wait window of the run in progress, or nullptr.
    RunProgress* progress() const { return m_progress; }

public slots:
    void exportProgram();
    void importProgram();

signals:
    // After every step of a run (done of total users), while its wait window is shown.
    void runProgressed(int done, int total);

private:
    QString selectedProgram() const;
    bool step(int done, int total, const QString& label);
    // The file's columns matched to the fields, a column whose header names no field offered for the fields
    // that found none; none when the author cancelled a choice.
    std::optional<ProgramImport::Mapping> chooseColumns(const csv::Table& table);

    Console& m_console;
    DataFrame m_frame;
    mutable LazyWindow<ImportResultsWindow> m_results;
    RunProgress* m_progress = nullptr;
};

} // namespace nolt
