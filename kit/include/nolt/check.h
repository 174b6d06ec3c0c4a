/* Checks a registration key against nolt-server and trusts only answers the server signed. */
#ifndef NOLT_CHECK_H
#define NOLT_CHECK_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define NOLT_CHECK_API __attribute__((visibility("default")))
#else
#define NOLT_CHECK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum nolt_result
{
    NOLT_OK = 0,
    NOLT_EXPIRED = 1,
    NOLT_KEY_BANNED = 2,
    NOLT_USER_BANNED = 3,
    NOLT_PROGRAM_BANNED = 4,
    NOLT_IP_BANNED = 5,
    NOLT_WIN_USER_BANNED = 6,
    NOLT_USE_AMOUNT = 7,
    NOLT_UNKNOWN_KEY = 8,
    /* The server could not be asked (or was busy), and the kept lease still holds. */
    NOLT_OFFLINE_OK = 9,
    /* The server could not be asked, and the kept lease has ended or cannot be trusted. */
    NOLT_OFFLINE_EXPIRED = 10,
    /* An answer came that the server did not sign for this very check. */
    NOLT_FORGED = 11,
    NOLT_BUSY = 12,
    NOLT_UNREACHABLE = 13,
    /* The call itself was wrong (a null argument, an unusable public key). */
    NOLT_INVALID = 14
} nolt_result;

typedef struct nolt_checker nolt_checker;

typedef struct nolt_options
{
    /* As the console's server list holds it,
       e.g. "https://keys.example.com/NoltSystem/index.php?access=yes". */
    const char* server_url;
    const char* account;
    const char* program;
    /* The server's public keys (Base64, from the console's Integration window); two during a change-over. */
    const char* const* public_keys;
    size_t public_key_count;
    /* Where the lease is kept; NULL keeps none. */
    const char* cache_dir;
    /* Longest a check may take, in milliseconds; 0: 10000. */
    long timeout_ms;
    /* For tests: the machine's code and the clock (seconds since 1970); NULL: the real ones. */
    const char* machine;
    int64_t (*now)(void* context);
    void* now_context;
} nolt_options;

typedef struct nolt_answer
{
    nolt_result result;
    int64_t expiration;  /* 0: the key never expires */
    int64_t lease_until; /* 0: no lease */
} nolt_answer;

/* NULL when an option is missing or a public key is not 32 bytes of Base64. */
NOLT_CHECK_API nolt_checker* nolt_open(const nolt_options* options);
NOLT_CHECK_API void nolt_close(nolt_checker* checker);

/* Thread-safe; returns within the timeout. win_username may be NULL. answer may be NULL. */
NOLT_CHECK_API nolt_result nolt_check(nolt_checker* checker, const char* key, const char* win_username,
                                      nolt_answer* answer);

/* Verifies an offline license file (made in the console's "Offline Activation...") for this checker's
   account, program and server keys, this machine and this key, without a network: NOLT_OFFLINE_OK while it
   holds, NOLT_OFFLINE_EXPIRED after its end (or the key's expiry, or when the clock was set back),
   NOLT_FORGED for a license of anything else or a changed byte, NOLT_INVALID when the file cannot be read.
   A license that verifies is kept (in the cache folder, if any) and later checks of that key fall back on
   it whenever the server cannot be asked. answer may be NULL. */
NOLT_CHECK_API nolt_result nolt_use_license(nolt_checker* checker, const char* key, const char* path,
                                            nolt_answer* answer);

/* "ok", "expired", "keyBanned", ... "unreachable": the words nolt-check prints. */
NOLT_CHECK_API const char* nolt_result_name(nolt_result result);

/* This machine's code (what the server sees as "machine"): writes it with its terminating zero and
   returns its length, or 0 when size is too small (65 bytes always suffice). */
NOLT_CHECK_API size_t nolt_machine_code(char* buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif
