#!/usr/bin/env python3
"""Checks our reading of message files made by other software against readers that are not ours.

usage: check_read_messages.py FACTS_TOOL FILE...

FACTS_TOOL (mail_message_facts) reads each file through the session's message-from-file
operation and prints the message class, the subject, the recipient count and each attachment's
name, size and FNV-1a digest. olefile must see the same subject (text in the message's code page
for 8-bit files), as many recipients and attachments, the same names, sizes and bytes; msgconvert
must turn the file into a MIME message with the same subject where it can read the file at all.
Prints one line per fault and ends with a count line.
"""
import email
import email.policy
import os
import struct
import subprocess
import sys
import tempfile

import olefile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_saved_messages import children, normalize, unescape  # noqa: E402


def fnv1a(data):
    value = 0xCBF29CE484222325
    for byte in data:
        value = ((value ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % value


# The ANSI code page of a Windows locale's language (the locale id's low ten bits).
LANGUAGE_CODE_PAGES = {0x11: 932, 0x12: 949, 0x1E: 874, 0x08: 1253, 0x0D: 1255, 0x2A: 1258}
LANGUAGE_CODE_PAGES.update({language: 1250 for language in (0x05, 0x0E, 0x15, 0x18, 0x1B, 0x24, 0x1C, 0x1A)})
LANGUAGE_CODE_PAGES.update({language: 1251 for language in (0x19, 0x22, 0x23, 0x02, 0x2F, 0x3F, 0x44, 0x50, 0x40)})
LANGUAGE_CODE_PAGES.update({language: 1254 for language in (0x1F, 0x2C)})
LANGUAGE_CODE_PAGES.update({language: 1256 for language in (0x01, 0x29, 0x20)})
LANGUAGE_CODE_PAGES.update({language: 1257 for language in (0x25, 0x26, 0x27)})


def locale_code_page(locale):
    if locale & 0x3FF == 0x04:
        return 950 if locale in (0x0404, 0x0C04, 0x1404) else 936
    return LANGUAGE_CODE_PAGES.get(locale & 0x3FF, 1252)


def code_page(ole):
    """The code page of the file's 8-bit texts: the message code page, else the one of the
    message's locale, else the internet code page when it is an 8-bit Windows one."""
    data = ole.openstream("__properties_version1.0").read() if ole.exists("__properties_version1.0") else b""
    found = {}
    for offset in range(32, len(data) - 15, 16):
        tag, _, value = struct.unpack_from("<III", data, offset)
        found[tag] = value
    if found.get(0x3FFD0003) not in (None, 0, 1200):
        number = found[0x3FFD0003]
    elif found.get(0x3FF10003):
        number = locale_code_page(found[0x3FF10003])
    elif found.get(0x3FDE0003) in (874, 932, 936, 949, 950) or 1250 <= found.get(0x3FDE0003, 0) <= 1258:
        number = found[0x3FDE0003]
    else:
        number = 1252
    return "utf-8" if number == 65001 else "cp%d" % number


def text(ole, storage, prop, charset):
    for suffix, decode in (("001F", lambda b: b.decode("utf-16-le", "replace")),
                           ("001E", lambda b: b.decode(charset, "replace"))):
        path = "/".join(storage + ["__substg1.0_" + prop + suffix])
        if ole.exists(path):
            return decode(ole.openstream(path).read()).split("\0")[0]
    return ""


def olefile_facts(path):
    with olefile.OleFileIO(path) as ole:
        charset = code_page(ole)
        attachments = []
        for storage in children(ole, "__attach_version1.0_#"):
            name = text(ole, [storage], "3707", charset) or text(ole, [storage], "3704", charset)
            data_path = storage + "/__substg1.0_37010102"
            data = ole.openstream(data_path).read() if ole.exists(data_path) else b""
            attachments.append((name, len(data), fnv1a(data)))
        return {
            "class": text(ole, [], "001A", charset),
            "subject": text(ole, [], "0037", charset),
            "recipients": len(children(ole, "__recip_version1.0_#")),
            "attachments": attachments,
        }


def msgconvert_subject(path):
    """The subject msgconvert gives the file, or None when it can't convert it."""
    with tempfile.TemporaryDirectory() as work:
        result = subprocess.run(["msgconvert", "--outfile", os.path.join(work, "out.eml"), path],
                                cwd=work, capture_output=True)
        out = os.path.join(work, "out.eml")
        if result.returncode != 0 or not os.path.exists(out):
            return None
        with open(out, "rb") as handle:
            message = email.message_from_binary_file(handle, policy=email.policy.default)
        return str(message.get("Subject", ""))


def ours(line):
    fields = line.rstrip("\n").split("\t")
    attachments = []
    for field in fields[5:]:
        name, size, digest = field.rsplit("|", 2)
        attachments.append((unescape(name), int(size), digest))
    return unescape(fields[1]), {"class": unescape(fields[2]), "subject": unescape(fields[3]),
                                 "recipients": int(fields[4]), "attachments": attachments}


def main():
    tool, files = sys.argv[1], sys.argv[2:]
    output = subprocess.run([tool] + files, capture_output=True, text=True, check=True).stdout
    faults, checked = [], 0
    for line in output.splitlines():
        if line.startswith("E\t"):
            fields = line.split("\t")
            faults.append("%s: not read: %s" % (unescape(fields[1]), unescape(fields[2])))
            continue
        path, read = ours(line)
        checked += 1
        # The sanitizer build looks only at our reading; the normal build compares it.
        if os.environ.get("QUINTARO_READ_ONLY"):
            continue
        seen = olefile_facts(path)
        for fact in ("class", "subject", "recipients"):
            want, have = seen[fact], read[fact]
            if (normalize(want) != normalize(have)) if isinstance(want, str) else want != have:
                faults.append("%s: %s %r, olefile sees %r" % (path, fact, have, want))
        if read["attachments"] != seen["attachments"]:
            faults.append("%s: attachments %r, olefile sees %r" % (path, read["attachments"], seen["attachments"]))
        converted = msgconvert_subject(path)
        # msgconvert reads 8-bit texts in one fixed character set; where that garbles them there is
        # nothing to compare.
        if converted is not None and "\ufffd" not in converted and normalize(converted) != normalize(read["subject"]):
            faults.append("%s: subject %r, msgconvert sees %r" % (path, read["subject"], converted))
    for fault in faults:
        print(fault)
    print("%d files read, %d faults" % (checked, len(faults)))
    return 1 if faults or checked != len(files) else 0


if __name__ == "__main__":
    sys.exit(main())
