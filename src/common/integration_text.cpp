/*
 * Builds the text an author pastes into a C or Python program to check keys with libnoltcheck,
 * with the server URL, account, program name and public key written in as quoted string literals.
 * Each builder fills one fixed template through a single QString::arg call.
 */
#include "common/integration_text.h"

namespace nolt {
namespace {

// A string literal valid in both C and Python: the values may hold quotes or backslashes (a program
// name is free text), never line breaks.
QString quoted(const QString& text)
{
    // Only the quote and the backslash get a backslash in front: a"b\c becomes "a\"b\\c". That
    // escape means the same in C and Python.
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('"');
}

} // namespace

QString integrationSnippetC(const IntegrationDetails& d)
{
    // The key fills the one entry of the keys array, which is why public_key_count is 1. The
    // multi-argument arg() replaces %1 to %4 in one pass, so a value that itself holds "%2" is not
    // filled in again. The checker is opened and closed on every call, and NOLT_OFFLINE_OK counts
    // as allowed as well as NOLT_OK.
    return QStringLiteral("#include <nolt/check.h>\n"
                          "\n"
                          "/* Build with: pkg-config --cflags --libs noltcheck */\n"
                          "int key_may_run(const char* key, const char* cache_dir)\n"
                          "{\n"
                          "    static const char* keys[] = {%4};\n"
                          "    nolt_options options = {0};\n"
                          "    options.server_url = %1;\n"
                          "    options.account = %2;\n"
                          "    options.program = %3;\n"
                          "    options.public_keys = keys;\n"
                          "    options.public_key_count = 1;\n"
                          "    options.cache_dir = cache_dir;\n"
                          "    options.timeout_ms = 5000;\n"
                          "    nolt_checker* checker = nolt_open(&options);\n"
                          "    nolt_result result = nolt_check(checker, key, NULL, NULL);\n"
                          "    nolt_close(checker);\n"
                          "    return result == NOLT_OK || result == NOLT_OFFLINE_OK;\n"
                          "}\n")
        .arg(quoted(d.serverUrl), quoted(d.account), quoted(d.program), quoted(d.publicKey));
}

QString integrationSnippetPython(const IntegrationDetails& d)
{
    // The Python checker is made once, when the module loads, and key_may_run reuses it. Its cache
    // directory is fixed under the user's home.
    return QStringLiteral(
               "import os\n"
               "import noltcheck\n"
               "\n"
               "checker = noltcheck.Checker(%1,\n"
               "                            %2, %3,\n"
               "                            [%4],\n"
               "                            cache_dir=os.path.expanduser(\"~/.cache/noltcheck\"))\n"
               "\n"
               "def key_may_run(key):\n"
               "    return checker.check(key).allowed\n")
        .arg(quoted(d.serverUrl), quoted(d.account), quoted(d.program), quoted(d.publicKey));
}

} // namespace nolt
