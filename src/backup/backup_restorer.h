#pragma once

class QWidget;

namespace nolt {

class BackupFile;
class Console;

// Sends a backup back to the server: "delete all", then its records, group by group, as a run of writes (the
// protocol client decides whether they travel alone or in batches). A record whose
// request did not get through, or that the server answered "no" (or left out of a batch's answer), counts as
// failed, so a failed run is never reported as a restored backup; any other answer text is the server's own
// business.
class BackupRestorer final
{
public:
    struct Outcome
    {
        bool dataDeleted = false;   // false: the run stopped before any record was sent
        bool deleteRefused = false; // the server answered "no" to deleting the current data
        // The answer to deleting the current data was lost: the account may be empty already.
        bool deleteUnknown = false;
        int records = 0;
        int failed = 0;
        // Of the failed, those whose every try was lost: whether they were stored is not known.
        int unknown = 0;
        // The author pressed Cancel: the run stopped after the request in flight. restored counts the
        // records the server answered.
        bool cancelled = false;
        int restored = 0;
    };

    BackupRestorer(Console& console, QWidget* progressParent);

    Outcome run(BackupFile& backup);

private:
    Console& m_console;
    QWidget* m_progressParent;
};

} // namespace nolt
