"""Checks a registration key against nolt-server through libnoltcheck (see docs/checking-keys.md).

    checker = noltcheck.Checker("https://keys.example.com/NoltSystem/index.php?access=yes",
                                "author@example.com", "My Program", ["<public key>"],
                                cache_dir=os.path.expanduser("~/.cache/my-program"))
    answer = checker.check(key)
    if answer.result in ("ok", "offlineOk"):
        ...
"""

import ctypes
import ctypes.util
import os
from typing import NamedTuple, Optional, Sequence

_NOW = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p)


class _Options(ctypes.Structure):
    _fields_ = [
        ("server_url", ctypes.c_char_p),
        ("account", ctypes.c_char_p),
        ("program", ctypes.c_char_p),
        ("public_keys", ctypes.POINTER(ctypes.c_char_p)),
        ("public_key_count", ctypes.c_size_t),
        ("cache_dir", ctypes.c_char_p),
        ("timeout_ms", ctypes.c_long),
        ("machine", ctypes.c_char_p),
        ("now", _NOW),
        ("now_context", ctypes.c_void_p),
    ]


class _Answer(ctypes.Structure):
    _fields_ = [("result", ctypes.c_int), ("expiration", ctypes.c_int64), ("lease_until", ctypes.c_int64)]


def _load():
    path = os.environ.get("NOLT_CHECK_LIBRARY") or ctypes.util.find_library("noltcheck") or "libnoltcheck.so.1"
    lib = ctypes.CDLL(path)
    lib.nolt_open.argtypes = [ctypes.POINTER(_Options)]
    lib.nolt_open.restype = ctypes.c_void_p
    lib.nolt_close.argtypes = [ctypes.c_void_p]
    lib.nolt_check.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(_Answer)]
    lib.nolt_check.restype = ctypes.c_int
    lib.nolt_use_license.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(_Answer)]
    lib.nolt_use_license.restype = ctypes.c_int
    lib.nolt_result_name.argtypes = [ctypes.c_int]
    lib.nolt_result_name.restype = ctypes.c_char_p
    lib.nolt_machine_code.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
    lib.nolt_machine_code.restype = ctypes.c_size_t
    return lib


_lib = _load()


class Answer(NamedTuple):
    result: str  # "ok", "offlineOk", "keyBanned", ... as nolt-check prints it
    expiration: int  # seconds since 1970; 0: never
    lease_until: int  # 0: no lease

    @property
    def allowed(self) -> bool:
        return self.result in ("ok", "offlineOk")


class Checker:
    def __init__(self, server_url: str, account: str, program: str, public_keys: Sequence[str],
                 cache_dir: Optional[str] = None, timeout_ms: int = 10000):
        self._keys = (ctypes.c_char_p * len(public_keys))(*[k.encode() for k in public_keys])
        options = _Options(server_url.encode(), account.encode(), program.encode(), self._keys,
                           len(public_keys), cache_dir.encode() if cache_dir else None, timeout_ms, None,
                           _NOW(), None)
        self._handle = _lib.nolt_open(ctypes.byref(options))
        if not self._handle:
            raise ValueError("libnoltcheck refused the options (is each public key 32 bytes of Base64?)")

    def check(self, key: str, win_username: str = "") -> Answer:
        answer = _Answer()
        _lib.nolt_check(self._handle, key.encode(), win_username.encode(), ctypes.byref(answer))
        return Answer(_lib.nolt_result_name(answer.result).decode(), answer.expiration, answer.lease_until)

    def use_license(self, key: str, path: str) -> Answer:
        """Verifies an offline license file without a network ("offlineOk", "offlineExpired", "forged")
        and keeps it for later checks of key."""
        answer = _Answer()
        _lib.nolt_use_license(self._handle, key.encode(), os.fsencode(path), ctypes.byref(answer))
        return Answer(_lib.nolt_result_name(answer.result).decode(), answer.expiration, answer.lease_until)

    def close(self) -> None:
        if self._handle:
            _lib.nolt_close(self._handle)
            self._handle = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        self.close()


def machine_code() -> str:
    buffer = ctypes.create_string_buffer(128)
    _lib.nolt_machine_code(buffer, len(buffer))
    return buffer.value.decode()
