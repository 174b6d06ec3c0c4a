/*
 * Connects the export and import menu items, and the byte-order-mark toggle, to CSV files of the
 * selected program's users and keys. Export runs ProgramExport and saves its bytes with
 * csv::saveFile. Import reads the file with csv::read, asks the author to place unmatched columns,
 * shows a preview to confirm, runs ProgramImport and lists each row's outcome in a results window
 * made on first use. During either run m_progress points at the current wait window, and it is
 * null otherwise.
 */
#include "data/data_controller.h"

#include "common/csv.h"
#include "common/text.h"
#include "data/import_results_window.h"
#include "data/program_export.h"
#include "data/program_import.h"
#include "ui/catalogue_view.h"
#include "ui/console.h"
#include "ui/main_frame.h"
#include "ui/prompts.h"
#include "ui/run_progress.h"
#include "ui/window_rules.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

namespace nolt {

namespace {

const auto kFilter = QStringLiteral("CSV Files (*.csv)|*.csv");
const auto kNone = QStringLiteral("(None)");
// The number of file rows shown in the confirmation question.
constexpr int kPreviewRows = 5;
// columnQuestion shows at most this many distinct, non-empty sample values, each cut to
// kShownValueLength characters with "..." added.
constexpr int kShownValues = 3;
constexpr int kShownValueLength = 40;

// The question for a column no field's name matched, with what the column holds, so the author can tell
// which one it is.
QString columnQuestion(const csv::Table& table, int column)
{
    QStringList values;
    // Blank and repeated cells are skipped, so a column holding "a, a, , b, c, d" shows "a, b, c".
    for (const csv::Record& record : table.records) {
        const QString value = record.cells.value(column).trimmed();
        if (value.isEmpty() || values.contains(value))
            continue;
        values << (value.size() > kShownValueLength ? value.left(kShownValueLength) + QStringLiteral("...")
                                                    : value);
        if (values.size() == kShownValues)
            break;
    }
    QString question =
        QStringLiteral("Which field does the column \"%1\" hold?").arg(table.header.at(column));
    // A column whose cells are all empty gets no sample line.
    if (!values.isEmpty())
        question += QStringLiteral("\rIts first values: ") + values.join(QStringLiteral(", "));
    return question;
}

// Runs the wait window for the length of one run, whatever way the run ends.
class ProgressScope
{
public:
    // The window is owned here and m_slot is pointed at it. The destructor body clears m_slot
    // before the unique_ptr member destroys the window, so the slot never points at a freed
    // window.
    ProgressScope(RunProgress*& slot, QWidget* owner, int total) : m_slot(slot)
    {
        m_owned =
            std::make_unique<RunProgress>(owner, total, RunProgress::Setup{QStringLiteral("dataProgress")});
        m_slot = m_owned.get();
    }
    ~ProgressScope() { m_slot = nullptr; }

private:
    RunProgress*& m_slot;
    std::unique_ptr<RunProgress> m_owned;
};

} // namespace

DataController::DataController(Console& console, const DataFrame& frame, QObject* parent)
    : QObject(parent), m_console(console), m_frame(frame)
{
    // The results window is built only when first asked for. It is registered with the window
    // rules under the main window, and its Close button hides it rather than destroying it.
    m_results.setMaker([this] {
        auto window = std::make_unique<ImportResultsWindow>();
        m_frame.rules.add(*window, &m_frame.main.widget());
        connect(window->ui().close, &QPushButton::clicked, this,
                [this] { m_frame.rules.hide(resultsWindow()); });
        return window;
    });
    connect(frame.exportUsersItem, &QAction::triggered, this, &DataController::exportProgram);
    connect(frame.importUsersItem, &QAction::triggered, this, &DataController::importProgram);
    // The menu check mark starts from the stored setting, and each toggle writes the new value
    // back.
    frame.byteOrderMarkItem->setChecked(csv::byteOrderMarkWanted(m_console.settings()));
    connect(frame.byteOrderMarkItem, &QAction::toggled, this,
            [this](bool wanted) { csv::setByteOrderMarkWanted(m_console.settings(), wanted); });
}

DataController::~DataController() = default;

ImportResultsWindow& DataController::resultsWindow() const
{
    return m_results.get();
}

QString DataController::selectedProgram() const
{
    return m_console.catalogueView()->selectedProgram();
}

// This must only be called while a ProgressScope is alive, because m_progress is null otherwise.
// The wait window's answer is returned to the running export or import as the callback's result.
bool DataController::step(int done, int total, const QString& label)
{
    emit runProgressed(done, total);
    return m_progress->step(done, label);
}

void DataController::exportProgram()
{
    Prompts& prompts = m_console.prompts();
    const QString program = selectedProgram();
    if (program.isEmpty()) {
        prompts.message(QStringLiteral("Please select a program to export."), Icon::Error);
        return;
    }
    const QString path = prompts.saveFile(QStringLiteral("Export Users and Keys"), kFilter);
    if (path.isEmpty())
        return;

    ProgramExport::Result result;
    {
        // The scope is made on the first callback, the first point where the total is known. A run
        // that never calls back shows no wait window. The inner braces close the window before any
        // message below.
        std::unique_ptr<ProgressScope> scope;
        result = ProgramExport::run(
            m_console, program, csv::byteOrderMarkWanted(m_console.settings()), [&](int done, int total) {
                if (!scope)
                    scope = std::make_unique<ProgressScope>(m_progress, &m_frame.main.widget(), total);
                return step(
                    done, total,
                    QStringLiteral("Exporting user %1 of %2...").arg(std::min(done + 1, total)).arg(total));
            });
    }
    switch (result.outcome) {
    case ProgramExport::Outcome::Cancelled:
        m_frame.main.setStatus(QStringLiteral("Export cancelled."));
        return;
    case ProgramExport::Outcome::Failed:
        prompts.message(result.error + QStringLiteral("\rNothing was exported."), Icon::Error);
        return;
    case ProgramExport::Outcome::Done:
        break;
    }
    QString error;
    // The file is written only after a finished run, so a cancelled or failed export leaves any
    // existing file as it was.
    if (!csv::saveFile(path, result.bytes, &error)) {
        prompts.message(QStringLiteral("The file could not be written: ") + error, Icon::Error);
        return;
    }
    m_frame.main.setStatus(
        QStringLiteral("Exported %1 and %2.")
            .arg(counted(result.users, u"user", u"users"), counted(result.keys, u"key", u"keys")));
}

namespace {

QString importQuestion(const ProgramImport& importer, const QString& program)
{
    // This reads, for example, "Import 3 users with 5 keys from 8 rows into the program "X"?",
    // followed by a line for refused rows if there are any, then the first preview rows.
    QString question = QStringLiteral("Import %1 with %2 from %3 into the program \"%4\"?")
                           .arg(counted(importer.userCount(), u"user", u"users"),
                                counted(importer.keyCount(), u"key", u"keys"),
                                counted(importer.rowCount(), u"row", u"rows"), program);
    if (importer.badRowCount() > 0)
        question += QStringLiteral("\r%1 and will not be imported.")
                        .arg(importer.badRowCount() == 1
                                 ? QStringLiteral("1 row is refused")
                                 : QStringLiteral("%1 rows are refused").arg(importer.badRowCount()));
    question += QStringLiteral("\r\rFirst rows:\r") + importer.preview(kPreviewRows).join(QLatin1Char('\r'));
    return question;
}

} // namespace

std::optional<ProgramImport::Mapping> DataController::chooseColumns(const csv::Table& table)
{
    Prompts& prompts = m_console.prompts();
    // A column whose header names no field is offered for the fields that found no column of their own.
    ProgramImport::Mapping mapping = ProgramImport::matchHeader(table.header);
    for (int i = 0; i < int(table.header.size()); ++i) {
        // This column already fills a field through its header.
        if (std::find(mapping.begin(), mapping.end(), i) != mapping.end())
            continue;
        const QString shown = table.header.at(i);
        // A header for a value the server keeps itself is never offered as a field.
        if (data::serverKeptHeader(shown))
            continue;
        QStringList choices{kNone};
        QList<int> columns{-1};
        for (int column = 0; column < data::ColumnCount; ++column) {
            // A user field after the protocol's own is offered only where the server keeps it.
            const bool kept = column >= int(kUserFields.size()) ||
                              m_console.service().keepsUserField(kUserFields[std::size_t(column)]);
            if (mapping[column] < 0 && !data::serverKept(column) && kept) {
                choices << data::columnNames().at(column);
                columns << column;
            }
        }
        // Only "(None)" is left, meaning no field is free. The lists only shrink, so no later
        // column could be placed either.
        if (columns.size() == 1)
            break;
        // "(None)" first: OK without a look leaves the column out rather than filling a field with it.
        const std::optional<int> chosen = prompts.choose(columnQuestion(table, i), choices);
        // Cancelling any question abandons the whole import.
        if (!chosen)
            return std::nullopt;
        // Choosing "(None)" (index 0, column -1) leaves the column unused.
        if (columns.at(*chosen) >= 0)
            mapping[columns.at(*chosen)] = i;
    }
    return mapping;
}

void DataController::importProgram()
{
    Prompts& prompts = m_console.prompts();
    const QString program = selectedProgram();
    if (program.isEmpty()) {
        prompts.message(QStringLiteral("Please select a program to import into."), Icon::Error);
        return;
    }
    const QString path = prompts.openFile(QStringLiteral("Import Users and Keys"), kFilter);
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        prompts.message(QStringLiteral("The file could not be read: ") + path, Icon::Error);
        return;
    }
    const csv::Table table = csv::read(file.readAll());
    file.close();
    // Without a header there is nothing to match fields against.
    if (!table.hasHeader) {
        prompts.message(QStringLiteral("The file holds no header line."), Icon::Error);
        return;
    }

    const std::optional<ProgramImport::Mapping> chosen = chooseColumns(table);
    if (!chosen)
        return;
    const ProgramImport::Mapping& mapping = *chosen;
    // An import without a name column is refused, even after the author has placed the columns.
    if (mapping[data::Name] < 0) {
        prompts.message(QStringLiteral("The file has no column for the user's name."), Icon::Error);
        return;
    }

    ProgramImport importer(m_console, program, table, mapping);
    QTreeWidget& rows = *resultsWindow().ui().rows;
    // The results list is rebuilt from scratch each time. The tree widget takes ownership of the
    // new items.
    const auto showResults = [&](const QString& summary) {
        rows.clear();
        QList<QTreeWidgetItem*> items;
        for (const ProgramImport::RowResult& r : importer.results())
            items << new QTreeWidgetItem(QStringList{QString::number(r.line), r.name, r.key, r.result});
        rows.addTopLevelItems(items);
        resultsWindow().ui().summary->setText(summary);
        m_frame.rules.show(resultsWindow());
    };
    // When no row can be imported, the per-row reasons are still shown if the file had rows, so
    // the author can see why each row was refused.
    if (importer.userCount() == 0) {
        const QString text = QStringLiteral("No row of the file can be imported.");
        if (importer.rowCount() > 0)
            showResults(text);
        prompts.message(text, Icon::Error);
        return;
    }

    if (!prompts.ask(importQuestion(importer, program), Icon::Question))
        return;

    bool finished = false;
    {
        // The window lasts for the whole run and closes before the summary is built.
        ProgressScope scope(m_progress, &m_frame.main.widget(), importer.userCount());
        finished = importer.run([&](int done, int total) {
            return step(
                done, total,
                QStringLiteral("Importing user %1 of %2...").arg(std::min(done + 1, total)).arg(total));
        });
    }
    // A run that finished reads, for example, "Import finished. Rows added: 4, already existing:
    // 1, refused: 0." A cancelled run adds the cancelled count.
    QString summary =
        QStringLiteral("%1. Rows added: %2, already existing: %3, refused: %4")
            .arg(finished ? QStringLiteral("Import finished") : QStringLiteral("Import cancelled"))
            .arg(importer.count(ProgramImport::Kind::Added))
            .arg(importer.count(ProgramImport::Kind::Exists))
            .arg(importer.count(ProgramImport::Kind::Refused));
    if (!finished)
        summary += QStringLiteral(", cancelled: %1").arg(importer.count(ProgramImport::Kind::Cancelled));
    summary += QLatin1Char('.');
    // The program is reloaded so the lists show the imported users, whether or not the run
    // finished.
    emit m_console.loadProgramRequested(program);
    showResults(summary);
    // A cancelled run, or any refused row, raises a warning instead of plain information.
    prompts.message(summary, !finished || importer.count(ProgramImport::Kind::Refused) > 0
                                 ? Icon::Warning
                                 : Icon::Information);
}

} // namespace nolt
