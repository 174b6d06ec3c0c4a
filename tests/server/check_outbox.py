#!/usr/bin/env python3
"""Reads an outbox as any mailbox reader would and checks that every message is standard.

Usage: check_outbox.py OUTBOX
Prints, per message, its decoded From, To, Subject and body in hex (one "field hex" line each, then
"end"), so the caller can compare them with what it sent. Exits 1 with the reasons on standard
error when a message breaks a rule.
"""
import email
import email.policy
import mailbox
import re
import sys

ENCODED_WORD = re.compile(rb"=\?[^?\s]+\?[bBqQ]\?[^?\s]*\?=")


def main(path):
    faults = []
    box = mailbox.mbox(path, create=False)
    count = 0
    for key in box.keys():
        count += 1
        where = "message %d" % count
        separator = box.get_message(key).get_from()
        raw = box.get_bytes(key)
        try:
            message = email.message_from_bytes(raw, policy=email.policy.strict)
            # Header values are parsed when read: read them all under the strict policy.
            fields = {name: str(message[name]) for name in ("From", "To", "Subject")}
            for name in message.keys():
                str(message[name])
            body = message.get_content()
        except Exception as error:  # any defect the strict policy raises
            faults.append("%s: %s: %r" % (where, type(error).__name__, error))
            continue
        for number, line in enumerate(raw.split(b"\n"), 1):
            line = line.rstrip(b"\r")
            if len(line) > 998:
                faults.append("%s line %d: %d bytes" % (where, number, len(line)))
        lines = [line.rstrip(b"\r") for line in raw.split(b"\n")]
        blank = lines.index(b"") if b"" in lines else len(lines)
        # docs/server.md promises header lines folded before 78 characters (RFC 5322's "should").
        for number, line in enumerate(lines[:blank], 1):
            if len(line) > 78:
                faults.append("%s header line %d: %d characters" % (where, number, len(line)))
        for word in ENCODED_WORD.findall(b"\n".join(lines[:blank])):
            if len(word) > 75:
                faults.append("%s: encoded word of %d characters" % (where, len(word)))
        for number, line in enumerate(lines[blank + 1:], 1):
            if len(line) > 76:
                faults.append("%s body line %d: %d characters" % (where, number, len(line)))
        if any(byte >= 0x80 for byte in raw):
            faults.append("%s: 8-bit bytes" % where)
        for name in ("Date", "Message-ID", "MIME-Version"):
            if message[name] is None:
                faults.append("%s: no %s" % (where, name))
        if message.get_content_type() != "text/plain" or message.get_content_charset() != "utf-8":
            faults.append("%s: Content-Type %s" % (where, message["Content-Type"]))
        if message["Content-Transfer-Encoding"] != "quoted-printable":
            faults.append("%s: Content-Transfer-Encoding %s" % (where, message["Content-Transfer-Encoding"]))
        if " " in separator.split(" ", 1)[0] or '"' in separator or "<" in separator:
            faults.append("%s: separator %r" % (where, separator))
        for name in ("From", "To", "Subject"):
            print(name, fields[name].encode("utf-8").hex())
        print("Body", body.encode("utf-8").hex())
        print("end")
    if count == 0:
        faults.append("no message in " + path)
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
