// nolt-check: one key check from a shell script or a support session.
#include <nolt/check.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Writes the three ways to call the tool to stderr and returns 2, the exit code for bad arguments,
// which is kept apart from 1 for a failed check.
int usage()
{
    std::fputs(
        "usage: nolt-check --server URL --account EMAIL --program NAME --public-key BASE64 [--public-key "
        "BASE64] [--cache DIR] [--win-username NAME] [--timeout MS] KEY\n"
        "       nolt-check --account EMAIL --program NAME --public-key BASE64 [--cache DIR] --license FILE "
        "KEY\n"
        "       nolt-check --request-code\n",
        stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string server, account, program, cache, winUsername, license, key;
    std::vector<std::string> publicKeys;
    long timeout = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes effect as soon as it is seen and ignores every other argument; it exits 1 if
        // nolt_machine_code fails.
        if (arg == "--request-code") {
            char code[128];
            if (!nolt_machine_code(code, sizeof code))
                return 1;
            std::puts(code);
            return 0;
        }
        // Unlike an argument error, asking for help exits with 0.
        if (arg == "--help")
            return usage(), 0;
        // These eight options take the next argument as their value. Only --public-key collects
        // repeats; for the others, a later value replaces an earlier one.
        const bool takesValue = arg == "--server" || arg == "--account" || arg == "--program" ||
                                arg == "--public-key" || arg == "--cache" || arg == "--win-username" ||
                                arg == "--timeout" || arg == "--license";
        if (takesValue) {
            if (i + 1 >= argc)
                return usage();
            // For --timeout the value goes through strtol in base 10, so non-numeric text gives 0.
            const std::string value = argv[++i];
            if (arg == "--server")
                server = value;
            else if (arg == "--account")
                account = value;
            else if (arg == "--program")
                program = value;
            else if (arg == "--public-key")
                publicKeys.push_back(value);
            else if (arg == "--cache")
                cache = value;
            else if (arg == "--win-username")
                winUsername = value;
            else if (arg == "--license")
                license = value;
            else
                timeout = std::strtol(value.c_str(), nullptr, 10);
        } else if (arg.starts_with("--") || !key.empty()) {
            // An unknown "--" option or a second bare argument is an error: exactly one KEY is
            // accepted.
            return usage();
        } else {
            key = arg;
        }
    }
    // A license is verified here and now, without a network: no server to name.
    if ((server.empty() && license.empty()) || account.empty() || program.empty() || publicKeys.empty() ||
        key.empty())
        return usage();

    // These pointers point into publicKeys, which outlives the checker; it is closed before main
    // returns.
    std::vector<const char*> keys;
    for (const std::string& k : publicKeys)
        keys.push_back(k.c_str());
    nolt_options options{};
    // In license mode no --server is needed, so this is an empty string rather than null.
    options.server_url = server.c_str();
    options.account = account.c_str();
    options.program = program.c_str();
    options.public_keys = keys.data();
    options.public_key_count = keys.size();
    options.cache_dir = cache.empty() ? nullptr : cache.c_str();
    options.timeout_ms = timeout;
    nolt_checker* checker = nolt_open(&options);
    // The message assumes a failed open came from a public key with the wrong format, and exits 2.
    if (!checker) {
        std::fputs("nolt-check: a public key is not 32 bytes of Base64\n", stderr);
        return 2;
    }
    // With --license the key is checked against the file; otherwise nolt_check goes through the
    // server and passes the Windows user name, which is empty if not given.
    const nolt_result result = license.empty()
                                   ? nolt_check(checker, key.c_str(), winUsername.c_str(), nullptr)
                                   : nolt_use_license(checker, key.c_str(), license.c_str(), nullptr);
    nolt_close(checker);
    std::puts(nolt_result_name(result));
    // Only NOLT_OK and NOLT_OFFLINE_OK exit 0; any other result exits 1 after its name is printed.
    return result == NOLT_OK || result == NOLT_OFFLINE_OK ? 0 : 1;
}
