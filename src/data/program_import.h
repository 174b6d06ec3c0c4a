#pragma once

#include "common/csv.h"
#include "data/program_table.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <vector>

namespace nolt {

struct ImportUser;
class Console;

// Users and their keys from a file into one program. Every row is checked before anything is sent; a user
// is sent only when all of its rows are sound, and a user the server refuses part-way is deleted again, so
// no user is ever left half-imported. A user the program already has is left as it is, which makes a
// second run of the same file add nothing.
class ProgramImport final
{
public:
    // The file's column for each field, -1 for none.
    using Mapping = std::array<int, data::ColumnCount>;
    static Mapping matchHeader(const QStringList& header);

    struct RowResult
    {
        int line = 0;
        QString name;
        QString key;
        QString result;
    };
    enum class Kind
    {
        Added,
        Exists,
        Refused,
        Cancelled // not sent, or taken back, because the author cancelled
    };

    ProgramImport(Console& console, QString program, const csv::Table& table, const Mapping& mapping);

    int rowCount() const { return m_rowCount; }
    int userCount() const { return int(m_users.size()); }
    int keyCount() const { return m_keyCount; }
    int badRowCount() const { return m_badRows; }
    // "Line 2: Ann, ann@example.com, KEY-1" for the first sound rows.
    QStringList preview(int rows) const;

    // progress(done, total) before each user (or each step of users, where the server batches them) and at
    // the end; false stops before the next. False when the run was cancelled, there or in the wait window.
    using Progress = std::function<bool(int done, int total)>;
    bool run(const Progress& progress);

    // One per row of the file, in line order (after run(), or the refused rows before it).
    std::vector<RowResult> results() const;
    int count(Kind kind) const;

private:
    struct Row
    {
        int line = 0;
        QStringList fields; // one per column, empty where the file has none
    };
    struct User
    {
        QString name;
        std::vector<int> rows; // indexes into m_rows
    };
    void check(const csv::Table& table, const Mapping& mapping);
    // A user with one refused row is not sent at all: its other rows say why.
    void dropUsersWithRefusedRows(std::vector<bool>& bad);
    QString checkRow(const Row& row) const;
    qsizetype longestTarget(const Row& row, bool nameOnly) const;
    // The user's writes, in the server's values.
    ImportUser importUser(const User& user) const;
    QString incompleteKey() const;
    bool isIncomplete(const QString& name) const;
    void setIncomplete(const QString& name, bool incomplete);
    void setResult(const User& user, const QString& text, Kind kind);

    Console& m_console;
    QString m_program;
    std::vector<Row> m_rows;
    std::vector<User> m_users;
    std::vector<RowResult> m_results;
    std::vector<Kind> m_kinds;
    int m_rowCount = 0;
    int m_keyCount = 0;
    int m_badRows = 0;
};

} // namespace nolt
