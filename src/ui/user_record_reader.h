#pragma once

#include "service/user_record.h"

#include <QStringList>

#include <functional>
#include <optional>

class QString;

namespace nolt {

// Load user record without the form: the same requests ("getClientData", then the user's notes) and the
// same messages, the answer handed back instead of shown and the loaded record left as it was. A send run
// reads each recipient this way: laying out the form for every recipient, which nobody sees while the run
// takes no input, cost more than the requests.
class UserRecordReader
{
public:
    // Asks ahead for the records a run will read, where the server answers many in one exchange: the notes,
    // which the run does not use, are then not read, and the records that did not arrive are told once for
    // the run ("Error while getting user info for 3 users."). False when stop() said so before an exchange,
    // or the author cancelled one.
    virtual bool readAhead(const QStringList& names, const std::function<bool()>& stop) = 0;
    // The record asked ahead, else read now as the user load reads it, its notes after it. None when
    // nothing arrived; read now, "Error while getting user info." has then been shown.
    virtual std::optional<UserRecord> readUserRecord(const QString& name) = 0;
    // Forgets the records asked ahead and not read.
    virtual void dropReadAhead() = 0;

protected:
    ~UserRecordReader() = default;
};

} // namespace nolt
