#!/usr/bin/env python3
"""Reads saved message files with readers that are not the program's own (olefile for MSG files,
the email module for Internet messages ending in ".eml") and prints one line per file, its fields
separated by tabs: the path, the subject, and the sha256 of each attached file's bytes joined by
",". A file that can't be read prints the path, "ERROR" and the reader's complaint.

usage: read_saved_messages.py FILE...
"""
import email
import email.policy
import hashlib
import sys

import olefile


def read_msg(path):
    ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT)
    subject = None
    for suffix, codec in (("001F", "utf-16-le"), ("001E", "cp1252")):
        name = "__substg1.0_0037" + suffix
        if ole.exists(name):
            subject = ole.openstream(name).read().decode(codec).rstrip("\0")
            break
    attachments = []
    storages = sorted({entry[0] for entry in ole.listdir(streams=True, storages=True)
                       if entry[0].startswith("__attach_version1.0_#")})
    for storage in storages:
        data = storage + "/__substg1.0_37010102"
        if ole.exists(data):
            attachments.append(hashlib.sha256(ole.openstream(data).read()).hexdigest())
    return {"subject": subject, "attachments": attachments}


def read_eml(path):
    with open(path, "rb") as handle:
        message = email.message_from_binary_file(handle, policy=email.policy.default)
    attachments = []
    for part in message.walk():
        if part.is_multipart() or part.get_content_type() == "message/rfc822":
            continue
        if part.get_content_disposition() in ("attachment", "inline") and part.get_filename():
            attachments.append(hashlib.sha256(part.get_payload(decode=True) or b"").hexdigest())
    return {"subject": str(message["subject"] or ""), "attachments": attachments}


def main():
    for path in sys.argv[1:]:
        try:
            result = read_eml(path) if path.lower().endswith(".eml") else read_msg(path)
            fields = [result["subject"] or "", ",".join(result["attachments"])]
        except Exception as error:  # noqa: BLE001 - every fault is reported as the file's answer
            fields = ["ERROR", repr(error).replace("\t", " ").replace("\n", " ")]
        print("\t".join([path] + fields))


if __name__ == "__main__":
    main()
