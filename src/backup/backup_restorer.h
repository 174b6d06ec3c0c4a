#pragma once

class QWidget;

namespace nolt {

class BackupFile;
class Console;

// Sends a backup back to the server: "delete all", then one request per record, group by group. The
// answers' texts are not judged, but whether each request got through is, so a failed run is never
// reported as a restored backup.
class BackupRestorer final
{
public:
    struct Outcome
    {
        bool dataDeleted = false; // false: the run stopped before any record was sent
        int records = 0;
        int failed = 0;
    };

    BackupRestorer(Console& console, QWidget* progressParent);

    Outcome run(BackupFile& backup);

private:
    Console& m_console;
    QWidget* m_progressParent;
};

} // namespace nolt
