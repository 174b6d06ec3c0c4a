#pragma once

#include "service/document.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QString;

namespace nolt {

// Load user record without the form: the same requests ("getClientData", then the user's notes) and the
// same messages, the answer handed back instead of shown and the loaded record left as it was. A send run
// reads each recipient this way: laying out the form for every recipient, which nobody sees while the run
// takes no input, cost more than the requests.
class UserRecordReader
{
public:
    // None when nothing arrived; "Error while getting user info." has then been shown.
    virtual std::optional<Document> readUserRecord(const QString& name) = 0;
    // The records of many users, in order, in batches (protocol 2 only); the notes, which the record's
    // readers do not use, are not read. Each record that did not arrive is none, with the message above.
    // None as a whole when stop() said so between two batches, or the author cancelled one.
    using Records = std::vector<std::optional<Document>>;
    virtual std::optional<Records> readUserRecords(const QStringList& names,
                                                   const std::function<bool()>& stop) = 0;

protected:
    ~UserRecordReader() = default;
};

} // namespace nolt
