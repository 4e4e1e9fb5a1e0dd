#!/usr/bin/env python3
"""Checks the message files (MSG, or Internet messages ending in ".eml") the store walker wrote
with --save-as against the walker's own listing of the store, through readers that are not ours;
RTF, HTML, iCalendar, vCalendar and vCard files are checked by check_saved_documents.py.

usage: check_saved_messages.py LISTING SAVE_AS_DIR SAVED_ATTACHMENTS_DIR [--ansi]

LISTING is the walker's output with M lines (our reading of each message) each followed by a W
line (the file written) or an E line; SAVE_AS_DIR is the folder it wrote the files into.
SAVED_ATTACHMENTS_DIR is the folder the same walk saved the attachments into with --save
(DIR/<folder levels>/<row number>/). With --ansi, texts are compared as the code page the file
names (its message code page, 0x3FFD) holds them. Every file must open in olefile
at its strictest defect level and hold the listing's subject, as many recipients and attachments,
the attachment names and the bytes of the saved attachments; msgconvert must turn every file into
a MIME message with the same subject. Prints one line per fault and ends with a count line.
"""
import email
import email.header
import email.policy
import hashlib
import codecs
import re
import os
import struct
import subprocess
import sys
import tempfile

import olefile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_saved_documents import (check_html_file, check_icalendar_file, check_rtf_file,  # noqa: E402
                                   check_vcalendar_file, check_vcard_file)

# The checks of the saved files other than message files, by extension.
DOCUMENT_CHECKS = {".rtf": check_rtf_file, ".html": check_html_file, ".cal": check_icalendar_file,
                   ".vcal": check_vcalendar_file, ".vcard": check_vcard_file}

BATCH = 150


def unescape(field):
    out, i = [], 0
    while i < len(field):
        c = field[i]
        if c == "\\" and i + 1 < len(field):
            nxt = field[i + 1]
            out.append({"\\": "\\", "t": "\t", "r": "\r", "n": "\n"}.get(nxt, nxt))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def message_codec(ole):
    """The codec of the code page the file's message code page names; windows-1252 without one."""
    props = ole.openstream("__properties_version1.0").read() if ole.exists("__properties_version1.0") else b""
    for at in range(32, len(props) - 15, 16):
        if struct.unpack_from("<I", props, at)[0] == 0x3FFD0003:
            codec = "cp%d" % struct.unpack_from("<I", props, at + 8)[0]
            try:
                codecs.lookup(codec)
                return codec
            except LookupError:
                break
    return "cp1252"


def text_stream(ole, storage, prop, codec):
    """A text value: UTF-16 when codec is None, else 8-bit text in the codec."""
    suffix = "001E" if codec else "001F"
    path = storage + ["__substg1.0_" + prop + suffix]
    if not ole.exists("/".join(path)):
        return None
    data = ole.openstream(path).read()
    value = data.decode(codec, "replace") if codec else data.decode("utf-16-le", "replace")
    return value.split("\0")[0]


def children(ole, prefix):
    return sorted({entry[0] for entry in ole.listdir(streams=True, storages=True) if entry[0].startswith(prefix)})


def as_stored(text, codec):
    """The text as a file in the code page holds it (characters it lacks become "?")."""
    return text.encode(codec, "replace").decode(codec) if codec else text


def stored_as_listed(have, want, codec):
    """Whether the file's text in the code page is the listing's text as the ANSI code page
    (windows-1252) reads it: the 8-bit bytes of a store, kept as they are, which the listing reads
    in the ANSI code page and the file names in the code page of their message."""
    return bool(codec) and have.encode(codec, "replace") == want.encode("cp1252", "replace")


def same_text(have, want, codec):
    return normalize(have) == normalize(as_stored(want, codec)) or stored_as_listed(have, want, codec)


def normalize(text):
    return " ".join((text or "").split())


def check_saved_bytes(path, saved_folder, digests, faults):
    """The attachments' bytes (as digests) are those of the files the walk saved for the message."""
    if not saved_folder or not os.path.isdir(saved_folder):
        return
    saved = []
    for name in sorted(os.listdir(saved_folder)):
        with open(os.path.join(saved_folder, name), "rb") as handle:
            saved.append(hashlib.sha256(handle.read()).hexdigest())
    if sorted(saved) != sorted(digests):
        faults.append("%s: attachment bytes differ from the attachments the walk saved" % path)


def check_mime_file(path, listed, saved_folder, faults):
    """An Internet message: Python's email package (default policy) reads it without defects
    and finds the subject, one address per recipient, the attachments by name, and their bytes."""
    with open(path, "rb") as handle:
        message = email.message_from_binary_file(handle, policy=email.policy.default)
    defects = list(message.defects) + [d for part in message.walk() for d in part.defects]
    if defects:
        faults.append("%s: the email package finds defects: %s" % (path, defects[:3]))
    if normalize(str(message.get("Subject", ""))) != normalize(listed["subject"]):
        faults.append("%s: subject %r, the store has %r" % (path, str(message.get("Subject", "")), listed["subject"]))
    # A recipient row without a name or an address has nothing to put in a header, so the
    # headers may name fewer recipients than the store lists, never more.
    addresses = sum(len(message[field].addresses) for field in ("To", "Cc", "Bcc") if message[field] is not None)
    if addresses > listed["recipients"]:
        faults.append("%s: %d recipient addresses, the store has %d" % (path, addresses, listed["recipients"]))
    attachments = [part for part in message.iter_attachments()] if message.is_multipart() else []
    if len(attachments) != listed["attachments"]:
        faults.append("%s: %d attachments, the store has %d" % (path, len(attachments), listed["attachments"]))
    digests = []
    for want, part in zip(listed["names"], attachments):
        if part.get_content_type() == "message/rfc822":
            continue
        name = part.get_filename() or ""
        # An attached message is listed under its display name with ".msg" added.
        if want and name != want and not (want.endswith(".msg") and name == want[:-4]):
            faults.append("%s: attachment name %r, the store has %r" % (path, name, want))
        payload = part.get_payload(decode=True) or b""
        if payload:  # an attachment without data was not saved by the walk either
            digests.append(hashlib.sha256(payload).hexdigest())
    check_saved_bytes(path, saved_folder, digests, faults)


def check_file(path, listed, saved_folder, ansi, faults):
    """Checks the file; the codec of its 8-bit texts (None for a Unicode file)."""
    try:
        ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT)
    except Exception as error:  # any defect olefile reports
        faults.append("%s: olefile refuses it: %s" % (path, error))
        return None
    with ole:
        codec = message_codec(ole) if ansi else None
        subject = text_stream(ole, [], "0037", codec) or ""
        if not same_text(subject, listed["subject"], codec):
            faults.append("%s: subject %r, the store has %r" % (path, subject, listed["subject"]))
        recipients = children(ole, "__recip_version1.0_#")
        if len(recipients) != listed["recipients"]:
            faults.append("%s: %d recipients, the store has %d" % (path, len(recipients), listed["recipients"]))
        attachments = children(ole, "__attach_version1.0_#")
        if len(attachments) != listed["attachments"]:
            faults.append("%s: %d attachments, the store has %d" % (path, len(attachments), listed["attachments"]))
        names = []
        digests = []
        for storage in attachments:
            found = [text_stream(ole, [storage], prop, codec) for prop in ("3707", "3704", "3001")]
            names.append([name for name in found if name])
            data_path = storage + "/__substg1.0_37010102"
            data = ole.openstream(data_path).read() if ole.exists(data_path) else b""
            if data:  # an attachment without data was not saved by the walk either
                digests.append(hashlib.sha256(data).hexdigest())
        for want, have in zip(listed["names"], names):
            # An attached message is listed under its display name with ".msg" added.
            stored = as_stored(want, codec)
            if want and stored not in have and not (stored.endswith(".msg") and stored[:-4] in have) \
                    and not any(stored_as_listed(name, want, codec) for name in have):
                faults.append("%s: attachment name %r not among %r" % (path, want, have))
        check_saved_bytes(path, saved_folder, digests, faults)
    return codec


def raw_subjects(mbox_path, file_codecs):
    """The Subject header of each message of an mbox file, as text: encoded words decoded;
    msgconvert writes other non-ASCII text raw, as UTF-8 from a Unicode file and as the 8-bit
    text itself from an ANSI one (in the codec of its file)."""
    with open(mbox_path, "rb") as handle:
        data = handle.read()
    subjects = []
    for number, chunk in enumerate(re.split(rb"(?:^|\n)From [^\n]*\n", data)[1:]):
        headers = chunk.split(b"\n\n", 1)[0].split(b"\n")
        raw = b""
        for index, line in enumerate(headers):
            if line.lower().startswith(b"subject:"):
                raw = line[8:]
                for more in headers[index + 1:]:
                    if not more[:1] in (b" ", b"\t"):
                        break
                    raw += more
                break
        raw = raw.strip()
        try:
            text = raw.decode("utf-8")
        except UnicodeDecodeError:
            codec = file_codecs[number] if number < len(file_codecs) else None
            text = raw.decode(codec or "cp1252", "replace")
        if "=?" in text:
            text = str(email.header.make_header(email.header.decode_header(text)))
        subjects.append(text)
    return subjects


def mime_subjects(paths, file_codecs, faults):
    subjects = []
    with tempfile.TemporaryDirectory() as work:
        for start in range(0, len(paths), BATCH):
            batch = paths[start:start + BATCH]
            box = os.path.join(work, "batch%d.mbox" % start)
            run = subprocess.run(["/usr/bin/msgconvert", "--mbox", box] + batch, cwd=work,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if run.returncode != 0:
                faults.append("msgconvert failed on %s..: %s" % (batch[0], run.stderr.decode(errors="replace")[:300]))
                subjects.extend([None] * len(batch))
                continue
            got = raw_subjects(box, file_codecs[start:start + BATCH])
            if len(got) != len(batch):
                faults.append("msgconvert made %d messages of %d files from %s.." % (len(got), len(batch), batch[0]))
                got = (got + [None] * len(batch))[:len(batch)]
            subjects.extend(got)
    return subjects


def main():
    listing, save_as_root, saved_root = sys.argv[1], sys.argv[2], sys.argv[3]
    ansi = "--ansi" in sys.argv[4:]
    faults, checked, files, expected, file_codecs = [], 0, [], [], []
    listed = None
    with open(listing, encoding="utf-8") as handle:
        for line in handle:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "M":
                names = [unescape(n) for n in fields[8].split("|")] if fields[8] else []
                listed = {"folder": unescape(fields[1]), "class": unescape(fields[2]),
                          "subject": unescape(fields[3]), "sender": unescape(fields[4]),
                          "recipients": int(fields[6]), "attachments": int(fields[7]), "names": names}
            elif fields[0] == "E":
                faults.append("%s: not written: %s" % (unescape(fields[1]), unescape(fields[2])))
            elif fields[0] == "W" and listed is not None:
                path = unescape(fields[1])
                row = os.path.splitext(os.path.basename(path))[0]
                relative = os.path.relpath(os.path.dirname(path), save_as_root)
                saved = os.path.join(saved_root, relative, row)
                checked += 1
                if path.endswith(".eml"):
                    check_mime_file(path, listed, saved, faults)
                    continue
                document_check = DOCUMENT_CHECKS.get(os.path.splitext(path)[1])
                if document_check is not None:
                    document_check(path, listed, faults)
                    continue
                file_codecs.append(check_file(path, listed, saved, ansi, faults))
                files.append(path)
                expected.append(listed["subject"])
    for path, want, codec, have in zip(files, expected, file_codecs, mime_subjects(files, file_codecs, faults)):
        # msgconvert takes the subject from the message's original headers where it has them (so
        # an ANSI file may still show the text the code page lacks), and drops a subject that
        # reads as false in Perl ("0").
        accepted = {normalize(as_stored(want, codec)), normalize(want)}
        if want.strip() == "0":
            accepted.add("")
        if have is not None and normalize(have) not in accepted and not stored_as_listed(have, want, codec):
            faults.append("%s: msgconvert reads the subject %r, the store has %r" % (path, have, want))
    for fault in faults:
        print(fault)
    print("%d passed, %d failed" % (checked - len({f.split(":")[0] for f in faults}), len(faults)))
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
