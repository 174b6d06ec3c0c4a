#pragma once

#include "service/document.h"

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
    // None when nothing arrived; "Error while getting user info." has then been shown.
    virtual std::optional<Document> readUserRecord(const QString& name) = 0;

protected:
    ~UserRecordReader() = default;
};

} // namespace nolt
