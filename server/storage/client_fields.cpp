/*
 * Builds, once per process on first call, two joined lists from kClientFields: every column joined
 * by ", ", and the wire names past the protocol's own fields joined by ",".
 */
#include "storage/client_fields.h"

namespace nolt {

const std::string& clientColumns()
{
    static const std::string columns = [] {
        std::string all;
        for (const ClientField& field : kClientFields)
            all += (all.empty() ? "" : ", ") + std::string(field.column);
        return all;
    }();
    return columns;
}

const std::string& extraClientFields()
{
    static const std::string names = [] {
        std::string all;
        // With ten fields and kProtocolClientFields at 10, this loop never runs and the list is
        // empty.
        for (std::size_t i = kProtocolClientFields; i < kClientFields.size(); ++i)
            all += (all.empty() ? "" : ",") + std::string(kClientFields[i].wire);
        return all;
    }();
    return names;
}

} // namespace nolt
