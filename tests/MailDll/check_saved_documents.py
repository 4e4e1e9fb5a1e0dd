"""Checks of the saved files that are not message files (RTF, HTML, iCalendar, vCalendar and
vCard) through readers that are not ours: unrtf, Python's HTML parser, python3-icalendar and
python3-vobject. Each check appends one line per fault to `faults`; `listed` is the walker's
reading of the message (its class, subject and sender)."""
import html
import html.parser
import subprocess

import icalendar
import vobject


def normalize(text):
    return " ".join((text or "").split())


def readable(subject):
    """A subject that may be looked for in another reader's text: a reader shows a text without
    its control characters."""
    return normalize("".join(c for c in subject if c >= " "))


class _TextOf(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.parts = []
        self._skip = 0

    def handle_starttag(self, tag, attrs):
        if tag in ("script", "style"):
            self._skip += 1

    def handle_endtag(self, tag):
        if tag in ("script", "style") and self._skip:
            self._skip -= 1

    def handle_data(self, data):
        if not self._skip:
            self.parts.append(data)


def html_text(markup):
    parser = _TextOf()
    parser.feed(markup)
    parser.close()
    return normalize(" ".join(parser.parts))


def check_rtf_file(path, listed, faults):
    """An RTF document that unrtf turns into HTML showing the subject (ASCII subjects only: unrtf
    loses text after a Unicode escape; a sticky note shows only its text, which its subject is
    made from)."""
    with open(path, "rb") as handle:
        data = handle.read()
    if not data.startswith(b"{\\rtf1"):
        faults.append("%s: does not start as an RTF document" % path)
        return
    run = subprocess.run(["unrtf", "--html", path], capture_output=True)
    if run.returncode != 0:
        faults.append("%s: unrtf refuses it: %s" % (path, run.stderr.decode(errors="replace")[:200]))
        return
    subject = readable(listed["subject"])
    if listed["class"].lower().startswith("ipm.stickynote"):
        subject = ""
    if subject and subject.isascii() and subject not in html_text(run.stdout.decode("utf-8", "replace")):
        faults.append("%s: unrtf does not show the subject %r" % (path, subject))


def check_html_file(path, listed, faults):
    """A UTF-8 HTML document whose text shows the subject."""
    with open(path, "rb") as handle:
        data = handle.read()
    try:
        markup = data.decode("utf-8")
    except UnicodeDecodeError as error:
        faults.append("%s: not UTF-8: %s" % (path, error))
        return
    subject = readable(listed["subject"])
    if subject and subject not in html_text(markup):
        faults.append("%s: the page does not show the subject %r" % (path, subject))


def _main_component(calendar, names):
    for component in calendar.walk():
        if component.name in names:
            return component
    return None


def check_icalendar_file(path, listed, faults):
    """An iCalendar file python3-icalendar reads, with an event, to-do or journal entry whose
    summary is the subject."""
    with open(path, "rb") as handle:
        data = handle.read()
    try:
        calendar = icalendar.Calendar.from_ical(data)
    except Exception as error:  # any parse error the reader reports
        faults.append("%s: icalendar refuses it: %s" % (path, error))
        return
    if calendar.name != "VCALENDAR" or str(calendar.get("VERSION", "")) != "2.0":
        faults.append("%s: not an iCalendar 2.0 calendar" % path)
        return
    errors = [error for component in calendar.walk() for error in getattr(component, "errors", [])]
    if errors:
        faults.append("%s: icalendar finds errors: %s" % (path, errors[:3]))
    main = _main_component(calendar, ("VEVENT", "VTODO", "VJOURNAL"))
    if main is None:
        faults.append("%s: holds no event, to-do or journal entry" % path)
    elif normalize(str(main.get("SUMMARY", ""))) != readable(listed["subject"]):
        faults.append("%s: summary %r, the store has %r" % (path, str(main.get("SUMMARY", "")), listed["subject"]))


def _vobject_read(path, faults, what, quoted_printable=False):
    """The file read by vobject; with quoted_printable, soft line breaks of quoted-printable
    values (vCalendar 1.0) are joined as that format says."""
    with open(path, "rb") as handle:
        data = handle.read()
    try:
        return vobject.readOne(data.decode("utf-8"), allowQP=quoted_printable)
    except Exception as error:  # any parse error the reader reports
        faults.append("%s: vobject refuses the %s: %s" % (path, what, error))
        return None


def check_vcalendar_file(path, listed, faults):
    """A vCalendar 1.0 file python3-vobject reads, with an event or to-do whose summary is the
    subject."""
    calendar = _vobject_read(path, faults, "vCalendar", quoted_printable=True)
    if calendar is None:
        return
    if calendar.name != "VCALENDAR" or calendar.contents.get("version", [None])[0] is None or \
            calendar.version.value != "1.0":
        faults.append("%s: not a vCalendar 1.0 calendar" % path)
        return
    items = calendar.contents.get("vevent", []) + calendar.contents.get("vtodo", [])
    if not items:
        faults.append("%s: holds no event or to-do" % path)
        return
    summary = items[0].summary.value if "summary" in items[0].contents else ""
    if normalize(summary) != readable(listed["subject"]):
        faults.append("%s: summary %r, the store has %r" % (path, summary, listed["subject"]))


def check_vcard_file(path, listed, faults):
    """A vCard python3-vobject reads, with a formatted name."""
    card = _vobject_read(path, faults, "vCard")
    if card is None:
        return
    if card.name != "VCARD" or "fn" not in card.contents:
        faults.append("%s: not a vCard with a formatted name" % path)
