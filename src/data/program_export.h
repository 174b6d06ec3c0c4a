#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace nolt {

class Console;

// A program's users and keys read through the ordinary read commands ("getClients", then per user
// "getClientData" and the notes that the record says exist) and written as one file.
class ProgramExport final
{
public:
    enum class Outcome
    {
        Done,
        Cancelled,
        Failed
    };
    struct Result
    {
        Outcome outcome = Outcome::Failed;
        QString error; // for the author, when Failed
        int users = 0;
        int keys = 0;
        QByteArray bytes;
    };
    // Called once the users are known (done 0) and after each user; false stops the run.
    using Progress = std::function<bool(int done, int total)>;

    static Result run(Console& console, const QString& program, bool byteOrderMark, const Progress& progress);
};

} // namespace nolt
