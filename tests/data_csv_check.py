#!/usr/bin/env python3
"""Reads a program export with Python's own csv module and checks that every value comes back.

The console writes a cell that a spreadsheet would run as a formula (and a cell that already begins with an
apostrophe) with one apostrophe in front; taking that one apostrophe off is the only step besides parsing.
Usage: data_csv_check.py FILE
"""
import csv
import sys

HEADER = ["name", "email", "homephone", "cellphone", "address", "city", "state", "zip", "country", "banned",
          "notes", "regKey", "used", "useAmount", "countAmount", "keyBanned", "firstIP", "expirationDate",
          "keyNotes"]

ANN = ["O'Neil, \"Ann\"", "=HYPERLINK(\"x\")", "+1 555 0100", "-5", "@home", "東京", "Ωμέγα", "~|~",
       "tab\tinside", "Yes", "line one\nline two, \"quoted\""]
EXPECTED = [
    ANN + ["KEY-1", "Yes", "3", "12", "No", "10.0.0.1", "1767225600", "=cmd|' /C calc'!A0"],
    ANN + ["KEY-2", "No", "Unlimited", "0", "Yes", "", "0", ""],
    ["Bob", "", "", "", "", "", "", "", "", "No", ""] + [""] * 8,
    ["Ёж", "", "", "", "", "", "", "", "", "No", "", "'quoted key", "No", "Unlimited", "0", "No", "", "0", ""],
]


def unprotect(cell):
    return cell[1:] if cell.startswith("'") else cell


def main(path):
    with open(path, encoding="utf-8-sig", newline="") as handle:
        rows = list(csv.reader(handle, strict=True))
    failures = []
    if rows[0] != HEADER:
        failures.append(f"header: {rows[0]!r}")
    values = [[unprotect(cell) for cell in row] for row in rows[1:]]
    if len(values) != len(EXPECTED):
        failures.append(f"{len(values)} rows, expected {len(EXPECTED)}")
    for number, (got, want) in enumerate(zip(values, EXPECTED), start=1):
        for column, (g, w) in enumerate(zip(got, want)):
            if g != w:
                failures.append(f"row {number} {HEADER[column]}: {g!r} != {w!r}")
        if len(got) != len(want):
            failures.append(f"row {number}: {len(got)} cells, expected {len(want)}")
    for failure in failures:
        print(failure)
    print("ok" if not failures else f"{len(failures)} values differ")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
