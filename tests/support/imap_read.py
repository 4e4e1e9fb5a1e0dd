#!/usr/bin/env python3
"""Prints every mailbox of an IMAP account and its messages as JSON, for checking exports.

  imap_read.py HOST PORT USER PASS [--tls CAFILE]

Output: {"mailboxes": [{"name": decoded name, "raw": name as the server sends it,
"delimiter": "/", "messages": [{"subject": decoded subject, "flags": ["\\\\Seen", ...],
"internaldate": "05-Jan-2024 13:07:09 +0000", "attachments": [{"name": file name,
"sha256": hex of its bytes}]}]}]}, mailboxes sorted by raw name, messages in mailbox order.
"""
import base64
import email
import email.policy
import hashlib
import imaplib
import json
import re
import ssl
import sys


def decode_mutf7(name):
    out, i = [], 0
    while i < len(name):
        if name[i] != "&":
            out.append(name[i])
            i += 1
            continue
        end = name.index("-", i)
        run = name[i + 1:end]
        if not run:
            out.append("&")
        else:
            data = run.replace(",", "/")
            data += "=" * (-len(data) % 4)
            out.append(base64.b64decode(data).decode("utf-16-be"))
        i = end + 1
    return "".join(out)


LIST_LINE = re.compile(rb'\((?P<flags>[^)]*)\) (?P<delim>"[^"]*"|NIL) (?P<name>.+)$')


def unquote(text):
    if text.startswith('"') and text.endswith('"'):
        return re.sub(r'\\(.)', r'\1', text[1:-1])
    return text


def mailboxes(client):
    status, lines = client.list('""', '"*"')
    found = []
    for line in lines:
        if isinstance(line, tuple):  # the name came as a literal
            head, name = line[0], line[1]
            match = LIST_LINE.match(head.rsplit(b" ", 1)[0] + b" x")
            raw = name.decode()
        else:
            match = LIST_LINE.match(line)
            raw = unquote(match.group("name").decode())
        flags = match.group("flags").decode()
        delim = match.group("delim").decode()
        found.append({"raw": raw, "delimiter": None if delim == "NIL" else unquote(delim),
                      "selectable": "\\Noselect" not in flags and "\\NonExistent" not in flags})
    return sorted(found, key=lambda m: m["raw"])


def read_messages(client, raw):
    status, count = client.select('"' + raw.replace("\\", "\\\\").replace('"', '\\"') + '"', readonly=True)
    if status != "OK":
        return []
    if int(count[0]) == 0:
        client.close()
        return []
    status, data = client.fetch("1:*", "(FLAGS INTERNALDATE BODY.PEEK[])")
    messages = []
    for item in data:
        if not isinstance(item, tuple):
            continue
        head = item[0].decode()
        flags = re.search(r"FLAGS \(([^)]*)\)", head).group(1).split()
        date = re.search(r'INTERNALDATE "([^"]*)"', head).group(1)
        parsed = email.message_from_bytes(item[1], policy=email.policy.default)
        attachments = []
        for part in parsed.walk():
            name = part.get_filename()
            if name is not None:
                payload = part.get_payload(decode=True) or b""
                attachments.append({"name": name, "sha256": hashlib.sha256(payload).hexdigest()})
        messages.append({"subject": str(parsed.get("Subject", "")), "flags": sorted(flags),
                         "internaldate": date, "attachments": attachments})
    client.close()
    return messages


def main():
    args = sys.argv[1:]
    ca_file = None
    if "--tls" in args:
        at = args.index("--tls")
        ca_file = args[at + 1]
        del args[at:at + 2]
    if len(args) != 4:
        sys.exit("usage: imap_read.py HOST PORT USER PASS [--tls CAFILE]")
    host, port, user, password = args[0], int(args[1]), args[2], args[3]
    if ca_file:
        client = imaplib.IMAP4_SSL(host, port, ssl_context=ssl.create_default_context(cafile=ca_file))
    else:
        client = imaplib.IMAP4(host, port)
    client.login(user, password)
    result = []
    for box in mailboxes(client):
        entry = {"name": decode_mutf7(box["raw"]), "raw": box["raw"], "delimiter": box["delimiter"],
                 "messages": read_messages(client, box["raw"]) if box["selectable"] else []}
        result.append(entry)
    client.logout()
    json.dump({"mailboxes": result}, sys.stdout, ensure_ascii=False, indent=1)
    print()


if __name__ == "__main__":
    main()
