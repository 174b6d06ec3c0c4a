#pragma once

#include <QString>

namespace nolt {

// What an author pastes into a program to check its keys with libnoltcheck, filled in for one server,
// account and program.
struct IntegrationDetails
{
    QString serverUrl;
    QString account;
    QString program;
    QString publicKey; // Base64, as getServerDetails publishes it
};

QString integrationSnippetC(const IntegrationDetails& details);
QString integrationSnippetPython(const IntegrationDetails& details);

} // namespace nolt
