#!/usr/bin/env python3
"""Checks the console's rooms (docs/architecture.md): every #include in src/ names its own room or one beneath
it, and a feature never includes another feature. Also holds the size limits: no file in src/ over 500 lines,
no function over 80. Prints each breach and exits 1 when there is one."""

import pathlib
import re
import sys

SRC = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "src")
FEATURES = {"account", "catalogue", "keys", "mail", "backup", "data", "activity"}
# What each room may include besides itself.
BENEATH = {"common": set(), "service": {"common"}, "ui": {"common", "service"}, "app": None}
for feature in FEATURES:
    BENEATH[feature] = {"common", "service", "ui"}
MAX_FILE_LINES = 500
MAX_FUNCTION_LINES = 80

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def function_lengths(lines):
    """Bodies that open at the start of a line after a signature (the code's own style: a function's brace
    stands alone in column 0) and close with a brace in column 0."""
    start = None
    for number, line in enumerate(lines, 1):
        if line.startswith("{") and start is None:
            start = number
        elif line.startswith("}") and start is not None:
            if not line.startswith("};"):
                yield start, number - start + 1
            start = None


def main():
    breaches = []
    for path in sorted(SRC.rglob("*")):
        if path.suffix not in {".h", ".cpp"}:
            continue
        room = path.relative_to(SRC).parts[0]
        allowed = BENEATH.get(room)
        lines = path.read_text(encoding="utf-8").splitlines()
        name = path.relative_to(SRC)
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match or allowed is None:
                continue
            target = match.group(1)
            other = target.split("/")[0]
            if other == room or other in allowed or "/" not in target:
                continue
            breaches.append(f"{name}:{number}: room {room} includes {target}")
        if len(lines) > MAX_FILE_LINES:
            breaches.append(f"{name}: {len(lines)} lines (at most {MAX_FILE_LINES})")
        for start, length in function_lengths(lines):
            if length > MAX_FUNCTION_LINES:
                breaches.append(f"{name}:{start}: function of {length} lines (at most {MAX_FUNCTION_LINES})")
    for breach in breaches:
        print(breach)
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main())
