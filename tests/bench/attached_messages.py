#!/usr/bin/env python3
"""Prints the messages inside a saved message file, read with readers that are not ours: olefile
for a message file (.msg), Python's email package for an Internet message (.eml). One line per
message, the file's own first and each attached message after the message holding it:

    DEPTH <tab> SUBJECT <tab> RECIPIENTS <tab> FILES

FILES are the attached files (not the attached messages) as "name:size", sorted, joined by "|".

usage: attached_messages.py FILE
"""
import email
import email.policy
import email.utils
import sys

import olefile

ATTACH = "__attach_version1.0_#"
RECIP = "__recip_version1.0_#"
INNER = "__substg1.0_3701000D"


def stream_text(ole, path):
    if not ole.exists(path):
        return ""
    return ole.openstream(path).read().decode("utf-16-le").rstrip("\0")


def children(ole, prefix, start):
    found = set()
    for entry in ole.listdir(streams=False, storages=True):
        if len(entry) == len(prefix) + 1 and entry[:len(prefix)] == prefix and entry[-1].startswith(start):
            found.add(entry[-1])
    return [prefix + [name] for name in sorted(found)]


def msg_lines(ole, prefix, depth, out):
    at = "/".join(prefix + [""]) if prefix else ""
    subject = stream_text(ole, at + "__substg1.0_0037001F")
    files, inner = [], []
    for storage in children(ole, prefix, ATTACH):
        path = "/".join(storage) + "/"
        if ole.exists(path + INNER):
            inner.append(storage + [INNER])
            continue
        name = stream_text(ole, path + "__substg1.0_3707001F") or stream_text(ole, path + "__substg1.0_3704001F")
        data = path + "__substg1.0_37010102"
        files.append("%s:%d" % (name, ole.get_size(data) if ole.exists(data) else 0))
    out.append("%d\t%s\t%d\t%s" % (depth, subject, len(children(ole, prefix, RECIP)), "|".join(sorted(files))))
    for storage in inner:
        msg_lines(ole, storage, depth + 1, out)


def eml_lines(message, depth, out):
    addresses = email.utils.getaddresses(message.get_all("To", []) + message.get_all("Cc", []))
    files, inner = [], []
    for part in message.iter_attachments():
        if part.get_content_type() == "message/rfc822":
            inner.append(part.get_payload(0))
            continue
        files.append("%s:%d" % (part.get_filename(), len(part.get_payload(decode=True) or b"")))
    out.append("%d\t%s\t%d\t%s" % (depth, message["Subject"] or "", len(addresses), "|".join(sorted(files))))
    for message in inner:
        eml_lines(message, depth + 1, out)


def main():
    path = sys.argv[1]
    out = []
    if path.lower().endswith(".eml"):
        with open(path, "rb") as f:
            eml_lines(email.message_from_binary_file(f, policy=email.policy.default), 0, out)
    else:
        with olefile.OleFileIO(path) as ole:
            msg_lines(ole, [], 0, out)
    sys.stdout.write("".join(line + "\n" for line in out))


if __name__ == "__main__":
    main()
