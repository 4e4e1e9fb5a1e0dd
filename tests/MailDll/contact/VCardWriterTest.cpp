// vCards: a contact's fields, a distribution list's members and an item's sender are read back
// by an independent reader (python3-vobject) as they were given, with text escaped and long
// lines folded; damaged member entries give no member and no failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

#include "MailDll/contact/VCardWriter.h"
#include "MailDll/message/MessageFacts.h"
#include "MailDll/msg/MsgReader.h"
#include "platform/ByteWriter.h"
#include "platform/Text.h"
#include "tests/support/TestSupport.h"

namespace {

using mail::Bytes;
using mail::MailMessage;

// The type the tests give property 0x8054, which holds a distribution list's members: each member
// is one binary value, so the entries travel in the property's list of values and its single value
// stays empty.
constexpr std::uint16_t kMultipleBinary = mail::ptype::kBinary | mail::ptype::kMultiple;

// FILETIMEs of the dates the tests use.
constexpr std::uint64_t k2000_01_01 = 125911584000000000ULL;
// Nine hours before k2000_01_01 (32,400 seconds of 10,000,000 ticks each), so it is midnight of 1
// January 2000 in a zone nine hours ahead of UTC. The two constants together describe one
// birthday.
constexpr std::uint64_t k1999_12_31At15 = 125911260000000000ULL;
constexpr std::uint64_t k2017_02_28At184144 = 131327809040000000ULL;

// The buffer gets its full width before Store writes into it at offset 0, so the result has
// exactly width bytes whatever the value: Le(2, 2) gives the two bytes of a short, Le(x, 8) those
// of a FILETIME.
Bytes Le(std::uint64_t value, std::size_t width) {
    Bytes bytes(width);
    ByteWriter::Store(bytes, 0, value, width);
    return bytes;
}

// Adds no terminator of its own. Property values are stored without one, and OneOff appends the
// zeros that its strings need.
Bytes Utf16(const std::wstring& text) {
    const std::string bytes = platform::Utf16LeFromWide(text);
    return Bytes(bytes.begin(), bytes.end());
}

// A single-valued property passes its bytes in value; a multi-valued one passes an empty value and
// fills values, with the kMultiple bit set in type. The key is by number here, hence the false and
// the empty name; the Keywords property in SampleContact shows the other form, by name.
void SetNamed(mail::PropertyBag& bag, std::uint32_t number, std::uint16_t type, Bytes value,
              std::vector<Bytes> values = {}) {
    mail::MailProperty property;
    property.named = mail::NamedPropertyKey{mail::kPsetidAddress, false, number, L""};
    property.type = type;
    property.value = std::move(value);
    property.values = std::move(values);
    bag.Set(std::move(property));
}

void SetNamedText(mail::PropertyBag& bag, std::uint32_t number, const std::wstring& text) {
    SetNamed(bag, number, mail::ptype::kUnicode, Utf16(text));
}

// A one-off entry id with its strings in UTF-16 or in 8-bit text.
Bytes OneOff(const std::wstring& name, const std::wstring& type, const std::wstring& address, bool unicode) {
    // A fixed 24-byte head, followed by the name, address type and address in that order.
    // BrokenMemberEntriesGiveNoMember cuts and alters entries by offset, so a change to the length
    // or layout here must be carried over there.
    Bytes bytes = {0,    0,    0,    0,    0x81, 0x2B, 0x1F, 0xA4, 0xBE, 0xA3, 0x10, 0x19,
                   0x9D, 0x6E, 0x00, 0xDD, 0x01, 0x0F, 0x54, 0x02, 0,    0,    0x01, 0};
    // The last byte of the head tells a reader which encoding the strings use, so it has to agree
    // with the branch taken in the loop below.
    bytes[23] = unicode ? 0x90 : 0x10;
    for (const std::wstring* text : {&name, &type, &address}) {
        // The 8-bit form narrows each wide character to one byte, so text passed with unicode
        // false should be ASCII.
        const Bytes value = unicode ? Utf16(*text) : Bytes(text->begin(), text->end());
        bytes.insert(bytes.end(), value.begin(), value.end());
        // The terminator is as wide as one character: two zero bytes after UTF-16, one after 8-bit
        // text. An empty string therefore still takes up its terminator.
        bytes.insert(bytes.end(), unicode ? 2 : 1, 0);
    }
    return bytes;
}

// The expectation is not fatal: when the writer fails, the test is marked failed and whatever is
// in card is still returned, so callers go on to report their own missing lines.
std::string Card(const MailMessage& message) {
    std::string card;
    std::wstring error;
    EXPECT_TRUE(contact::WriteVCard(message, card, error));
    return card;
}

// Physical lines end in CRLF, hold at most 75 octets and never split a UTF-8 sequence.
void ExpectLaidOut(const std::string& card) {
    // Walks the card from one CRLF to the next. The last line needs its CRLF too, as text left
    // after the final one finds no end and stops the check. An empty card passes without a single
    // check.
    std::size_t start = 0;
    while (start < card.size()) {
        const std::size_t end = card.find("\r\n", start);
        ASSERT_NE(end, std::string::npos) << "no CRLF after: " << card.substr(start);
        const std::string line = card.substr(start, end - start);
        EXPECT_LE(line.size(), 75u) << line;
        // The line was cut at the first CRLF pair, so a CR or LF found inside it is a stray one
        // standing alone.
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
        // A fold in the middle of a multi-byte character leaves a broken sequence on both sides of
        // it, which shows up as U+FFFD when each physical line is decoded by itself.
        EXPECT_EQ(platform::WideFromUtf8(line).find(L'\uFFFD'), std::wstring::npos) << line;
        start = end + 2;
    }
}

// The card's lines with their continuations joined.
std::vector<std::string> Unfolded(const std::string& card) {
    std::vector<std::string> lines;
    std::istringstream stream(card);
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A leading space marks a continuation, and only that one space belongs to the fold:
        // "NOTE:ab" followed by " cd" becomes "NOTE:abcd". A space on the very first line has
        // nothing to continue, so that line is kept as it is.
        if (!line.empty() && line[0] == ' ' && !lines.empty()) {
            lines.back() += line.substr(1);
        } else {
            lines.push_back(line);
        }
    }
    return lines;
}

// The properties as python3-vobject reads them, one "NAME\tPARAMETERS\tVALUE" line each.
std::vector<std::string> ReadByVobject(const std::string& card) {
    testsupport::TempFolder folder;
    const std::string path = folder.NativePath() + "/card.vcard";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the script opens it. Binary mode keeps the CRLFs as the writer made them.
    std::ofstream(path, std::ios::binary) << card;
    std::vector<std::string> lines;
    const std::string command =
        std::string("/usr/bin/python3 '") + QUINTARO_VCARD_FIELDS + "' '" + path + "'";
    // If the pipe cannot be opened the result is empty, which ExpectHas then reports as missing
    // lines. A count expected to be zero would still hold, so tests of absent lines should also
    // look for a line that must be there.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return lines;
    std::string text;
    // Output is gathered into one string before it is split, because fgets returns a line longer
    // than the buffer in several pieces.
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    // pclose waits for the script and gives its exit status, so a card the script rejects fails
    // here with its full text, even when some lines were printed first.
    EXPECT_EQ(::pclose(pipe), 0) << "vobject could not read:\n" << card;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// Callers reading vobject lines end the prefix with a tab, so that the whole property name has to
// match; callers reading raw card lines use the colon or the bare name.
std::size_t CountStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(prefix); }));
}

// Compares whole lines, parameters included, and ignores their order.
void ExpectHas(const std::vector<std::string>& lines, const std::string& line) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << "missing: " << line;
}

// The shared input of several tests. Its values are picked to need escaping, folding,
// percent-encoding or a choice between two sources, and the expected lines in
// AContactsFieldsAreReadBackOneByOne must change along with them.
MailMessage SampleContact() {
    MailMessage message;
    mail::PropertyBag& p = message.properties;
    p.SetUnicode(mail::pid::kMessageClass, L"IPM.Contact");
    // Holds each character that matters to escaping (semicolon, comma, backslash) and is 76 octets
    // long in UTF-8 before any escaping, so it cannot fit a 75-octet line. Its 14 three-octet
    // characters at the end give a careless fold something to split.
    p.SetUnicode(mail::pid::kDisplayName,
                 L"Zo\u00eb \u00c5ngstr\u00f6m; \"Zed\", \u00d8verli \\ "
                 L"\u65e5\u672c\u8a9e\u306e\u540d\u524d\u306f\u3068\u3066\u3082\u9577\u3044\u306e\u3067");
    // This and the next four are the parts of N in the order the card lists them: family name,
    // given name, middle name, prefix and suffix. The comma in the suffix must not split it into
    // two values.
    p.SetUnicode(0x3A11, L"\u00c5ngstr\u00f6m");
    p.SetUnicode(0x3A06, L"Zo\u00eb");
    p.SetUnicode(0x3A44, L"Q.");
    p.SetUnicode(0x3A45, L"Dr.");
    p.SetUnicode(0x3A05, L"Jr., PhD");
    p.SetUnicode(0x3A4F, L"Zo");
    p.SetUnicode(0x3A16, L"Acme; Sons");
    p.SetUnicode(0x3A18, L"R&D");
    p.SetUnicode(0x3A17, L"Chief, Tester");
    p.SetUnicode(0x3A46, L"Engineer");
    // E-mail 1 is SMTP; 2 is an Exchange address with its SMTP form; 3 has none.
    SetNamedText(p, 0x8082, L"SMTP");
    SetNamedText(p, 0x8083, L"zoe@example.com");
    SetNamedText(p, 0x8092, L"EX");
    SetNamedText(p, 0x8093, L"/o=Org/cn=zoe");
    SetNamedText(p, 0x8094, L"zoe.smtp@example.org");
    SetNamedText(p, 0x80A2, L"EX");
    SetNamedText(p, 0x80A3, L"/o=Org/cn=zoe3");
    // Sits in the same position as the SMTP form of e-mail 2 (0x8094) but holds only a name, so it
    // must not come out as an EMAIL line.
    SetNamedText(p, 0x80A4, L"Zoe Three");
    // Numbers that start with a plus become tel: URIs with their spaces turned into hyphens, so
    // this one reads tel:+1-(555)-010-9999. The next one has no plus and an extension, and stays
    // plain text.
    p.SetUnicode(0x3A08, L"+1 (555) 010-9999");
    p.SetUnicode(0x3A09, L"555-0100 ext. 3");
    p.SetUnicode(0x3A1C, L"+44 7700 900123");
    p.SetUnicode(0x3A1A, L"+1 555 0100");
    SetNamedText(p, 0x804A, L"PO Box 7");
    SetNamedText(p, 0x8045, L"1 Main St\r\nSuite 5");
    SetNamedText(p, 0x8046, L"Springfield");
    SetNamedText(p, 0x8047, L"IL");
    SetNamedText(p, 0x8048, L"62701");
    SetNamedText(p, 0x8049, L"USA");
    // The label is a separate value from the address parts and goes into the LABEL parameter,
    // where a line break is written ^n; the break inside the street part is written \n instead.
    // The home address below has no label and gets no such parameter.
    SetNamedText(p, 0x801B, L"1 Main St\r\nSuite 5\r\nSpringfield, IL 62701");
    p.SetUnicode(0x3A5D, L"2 Elm");
    p.SetUnicode(0x3A59, L"Shelbyville");
    p.SetUnicode(0x3A51, L"www.example.com");
    SetNamedText(p, 0x802B, L"www.example.com");
    p.SetUnicode(0x3A50, L"https://zoe.example.net/my page");
    SetNamedText(p, 0x8062, L"zoe@chat.example.com");
    // The local birthday and the UTC one in 0x3A42 fall on different calendar days, 1 January 2000
    // and 31 December 1999. BDAY is expected to follow the local one.
    SetNamed(p, 0x80DE, mail::ptype::kSysTime, Le(k2000_01_01, 8));
    p.SetBytes(0x3A42, mail::ptype::kSysTime, Le(k1999_12_31At15, 8));
    p.SetBytes(0x3A4D, mail::ptype::kShort, Le(2, 2));
    mail::MailProperty keywords;
    keywords.named = mail::NamedPropertyKey{mail::kPsPublicStrings, true, 0, L"Keywords"};
    keywords.type = mail::ptype::kUnicode | mail::ptype::kMultiple;
    // The value of a single space must vanish from CATEGORIES, and the comma within the second
    // keyword must be escaped, or it would read as two.
    keywords.values = {Utf16(L"Friends"), Utf16(L"Work, Projects"), Utf16(L" ")};
    p.Set(std::move(keywords));
    // The two control characters and the final line break are expected to be dropped, while the
    // inner break, comma, semicolon and backslash survive.
    p.SetUnicode(mail::pid::kBody,
                 L"Line one\r\nLine two, with comma; semicolon \\ backslash\x01\x7F end\r\n");
    p.SetBytes(0x3008, mail::ptype::kSysTime, Le(k2017_02_28At184144, 8));
    // The key from which the UID is derived; TheUidComesFromTheItemsKeyAndStaysTheSame removes it
    // to see what takes its place.
    p.SetBytes(0x300B, mail::ptype::kBinary, {1, 2, 3, 4, 5, 6, 7, 8});
    // A plain attachment, then the photo.
    mail::MailAttachment file;
    // Has neither the 0x7FFF flag nor an image type, and comes first, so a writer that simply took
    // the first attachment would give the wrong PHOTO.
    file.properties.SetBytes(mail::pid::kAttachData, mail::ptype::kBinary, {9, 9, 9});
    message.attachments.push_back(std::move(file));
    mail::MailAttachment photo;
    photo.properties.SetBytes(0x7FFF, mail::ptype::kBoolean, {1, 0});
    photo.properties.SetUnicode(mail::pid::kAttachMimeTag, L"image/png");
    photo.properties.SetBytes(mail::pid::kAttachData, mail::ptype::kBinary,
                              {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 1, 2, 0xFF});
    message.attachments.push_back(std::move(photo));
    return message;
}

TEST(VCardWriter, AContactsFieldsAreReadBackOneByOne) {
    const std::string card = Card(SampleContact());
    ExpectLaidOut(card);
    const std::vector<std::string> fields = ReadByVobject(card);
    // Each line is a name, its parameters and its value, parted by tabs, with the parts of a
    // structured value joined by " | ". The script prints a backslash as two and a line break as
    // \n, which is why the strings here hold them doubled.
    for (const char* expected : {
             "VERSION\t\t4.0",
             "FN\t\tZo\u00eb \u00c5ngstr\u00f6m; \"Zed\", \u00d8verli \\\\ "
             "\u65e5\u672c\u8a9e\u306e\u540d\u524d\u306f\u3068\u3066\u3082\u9577\u3044\u306e\u3067",
             "N\t\t\u00c5ngstr\u00f6m | Zo\u00eb | Q. | Dr. | Jr., PhD",
             "NICKNAME\t\tZo",
             "ORG\t\tAcme; Sons | R&D",
             "TITLE\t\tChief, Tester",
             "ROLE\t\tEngineer",
             "EMAIL\t\tzoe@example.com",
             "EMAIL\t\tzoe.smtp@example.org",
             "TEL\tTYPE=work,voice;VALUE=uri\ttel:+1-(555)-010-9999",
             "TEL\tTYPE=home,voice;VALUE=text\t555-0100 ext. 3",
             "TEL\tTYPE=cell,voice;VALUE=uri\ttel:+44-7700-900123",
             "TEL\tPREF=1;TYPE=voice;VALUE=uri\ttel:+1-555-0100",
             "ADR\tLABEL=1 Main St^nSuite 5^nSpringfield, IL 62701;TYPE=work\t"
             "PO Box 7 |  | 1 Main St\\nSuite 5 | Springfield | IL | 62701 | USA",
             "ADR\tTYPE=home\t |  | 2 Elm | Shelbyville |  |  | ",
             "URL\tTYPE=work\thttp://www.example.com",
             "URL\tTYPE=home\thttps://zoe.example.net/my%20page",
             "IMPP\t\tsip:zoe@chat.example.com",
             "BDAY\t\t20000101",
             "GENDER\t\tM",
             "NOTE\t\tLine one\\nLine two, with comma; semicolon \\\\ backslash end",
             "REV\t\t20170228T184144Z",
         }) {
        ExpectHas(fields, expected);
    }
    EXPECT_EQ(CountStartingWith(fields, "EMAIL\t"), 2u);  // the third has no SMTP form
    EXPECT_EQ(CountStartingWith(fields, "URL\t"), 2u);    // the web page repeats the business one

    // vobject takes a list or a data: URI only up to its first comma; these are checked as written.
    const std::vector<std::string> lines = Unfolded(card);
    // The backslash keeps the comma inside the keyword; the bare comma parts the two keywords.
    ExpectHas(lines, "CATEGORIES:Friends,Work\\, Projects");
    ExpectHas(lines, "PHOTO:data:image/png;base64,iVBORw0KGgoAAQL/");
    // The plain attachment must not add a second photo.
    EXPECT_EQ(CountStartingWith(lines, "PHOTO:"), 1u);
}

TEST(VCardWriter, TheUidComesFromTheItemsKeyAndStaysTheSame) {
    MailMessage message = SampleContact();
    // Gives the text after "UID:", or an empty string when the card has no such line.
    const auto uidOf = [](const MailMessage& item) {
        for (const std::string& line : Unfolded(Card(item))) {
            if (line.starts_with("UID:")) return line.substr(4);
        }
        return std::string();
    };
    const std::string uid = uidOf(message);
    // Nine characters of "urn:uuid:" and 36 of the UUID. The check is fatal because the index
    // below needs that length: the version digit is at position 14 of a UUID, and 9 + 14 is 23.
    ASSERT_EQ(uid.size(), 45u) << uid;
    EXPECT_TRUE(uid.starts_with("urn:uuid:"));
    EXPECT_EQ(uid[23], '5');  // a name-based UUID
    // A second card from the unchanged item must repeat the UID, so neither the time nor a random
    // number may go into it.
    EXPECT_EQ(uidOf(message), uid);

    message.properties.Remove(0x300B);
    // With no key at all the card goes without a UID instead of getting one that would differ on
    // each export.
    EXPECT_EQ(uidOf(message), "");
    // 0x0FF9 serves when 0x300B is absent. Its value differs from the removed one in the last byte
    // alone, which must be enough for another UID.
    message.properties.SetBytes(0x0FF9, mail::ptype::kBinary, {1, 2, 3, 4, 5, 6, 7, 9});
    const std::string fromRecordKey = uidOf(message);
    EXPECT_TRUE(fromRecordKey.starts_with("urn:uuid:"));
    EXPECT_NE(fromRecordKey, uid);
}

TEST(VCardWriter, DatesLandOnTheDayTheContactMeant) {
    struct Case {
        std::uint64_t utc;
        std::optional<std::uint64_t> local;
        const char* expected;  // the BDAY line, or "" for none
    };
    // Without a local date the nearest midnight decides. The first row is 05:00 UTC on 12 April
    // 1985 and goes back to that day's midnight; the second is 15:00 UTC on 11 April and goes
    // forward to the 12th. Noon stays on its own day.
    const Case cases[] = {
        {121266036000000000ULL, std::nullopt, "BDAY:19850412"},  // local midnight west of UTC
        {121265532000000000ULL, std::nullopt, "BDAY:19850412"},  // local midnight east of UTC
        {121266288000000000ULL, std::nullopt, "BDAY:19850412"},  // noon
        {110292192000000000ULL, std::nullopt, "BDAY:19500704"},  // before 1970
        {915151392000000000ULL, std::nullopt, ""},               // the year 4501: no date
        {k1999_12_31At15, k2000_01_01, "BDAY:20000101"},         // the local date wins
    };
    for (const Case& c : cases) {
        MailMessage message;
        message.properties.SetUnicode(mail::pid::kMessageClass, L"IPM.Contact");
        message.properties.SetBytes(0x3A42, mail::ptype::kSysTime, Le(c.utc, 8));
        if (c.local) SetNamed(message.properties, 0x80DE, mail::ptype::kSysTime, Le(*c.local, 8));
        const std::vector<std::string> lines = Unfolded(Card(message));
        // Searches for the bare name, so a BDAY line with parameters is found as well and fails
        // the comparison instead of passing for no date.
        const auto birthday = std::find_if(lines.begin(), lines.end(),
                                           [](const std::string& line) { return line.starts_with("BDAY"); });
        EXPECT_EQ(birthday == lines.end() ? std::string() : *birthday, c.expected) << c.utc;
    }
}

TEST(VCardWriter, ADistributionListIsAGroupOfItsSmtpMembers) {
    MailMessage message;
    message.properties.SetUnicode(mail::pid::kMessageClass, L"IPM.DistList");
    message.properties.SetUnicode(mail::pid::kDisplayName, L"Team, the");
    message.properties.SetUnicode(mail::pid::kBody, L"Our team\r\n");
    // Six entries give four MEMBER lines. Carol has no SMTP address and appears in the note by
    // name only; "Ann Again" repeats the first address in other letter case and is dropped from
    // both. In the note, Dan's name already contains his address, so it is not added again, and
    // the nameless entry shows its address alone.
    SetNamed(message.properties, 0x8054, kMultipleBinary, {},
             {OneOff(L"Ann Example", L"SMTP", L"ann@example.org", true),
              OneOff(L"Bob", L"SMTP", L"bob@example.org", false),
              OneOff(L"Carol", L"EX", L"/o=Org/cn=carol", true),
              OneOff(L"Ann Again", L"smtp", L"ANN@example.org", true),
              OneOff(L"Dan (dan@example.org)", L"SMTP", L"dan@example.org", true),
              OneOff(L"", L"SMTP", L"zo\u00eb@\u4f8b\u3048.jp", true)});
    const std::string card = Card(message);
    ExpectLaidOut(card);
    const std::vector<std::string> fields = ReadByVobject(card);
    for (const char* expected : {
             "KIND\t\tgroup",
             "FN\t\tTeam, the",
             "MEMBER\t\tmailto:ann@example.org",
             "MEMBER\t\tmailto:bob@example.org",
             "MEMBER\t\tmailto:dan@example.org",
             "MEMBER\t\tmailto:zo%C3%AB@%E4%BE%8B%E3%81%88.jp",
             "NOTE\t\tOur team\\n\\nAnn Example <ann@example.org>\\nBob <bob@example.org>\\nCarol\\n"
             "Dan (dan@example.org)\\nzo\u00eb@\u4f8b\u3048.jp",
         }) {
        ExpectHas(fields, expected);
    }
    // The list above proves that the four are present; the count proves that neither Carol nor the
    // second Ann was added.
    EXPECT_EQ(CountStartingWith(fields, "MEMBER\t"), 4u);
}

TEST(VCardWriter, BrokenMemberEntriesGiveNoMember) {
    const Bytes good = OneOff(L"A", L"SMTP", L"a@example.org", true);
    Bytes otherProvider = good;
    // Byte 4 is the first one after the four leading zeros, so the entry is complete and well
    // formed but names another provider.
    otherProvider[4] ^= 0xFF;
    Bytes eightBitUnended = OneOff(L"B", L"SMTP", L"b@example.org", false);
    eightBitUnended.pop_back();
    // One kind of damage per entry: nothing at all, a head one byte short of its 24, a foreign
    // provider, a final terminator cut by half and then entirely, the same for 8-bit text, 5000
    // bytes of 0xFF, and a sound entry whose name and address are empty.
    const std::vector<Bytes> broken = {{},
                                       Bytes(good.begin(), good.begin() + 23),
                                       otherProvider,
                                       Bytes(good.begin(), good.end() - 1),
                                       Bytes(good.begin(), good.end() - 2),
                                       eightBitUnended,
                                       Bytes(5000, 0xFF),
                                       OneOff(L"", L"SMTP", L"", true)};
    MailMessage message;
    message.properties.SetUnicode(mail::pid::kMessageClass, L"IPM.DistList");
    message.properties.SetUnicode(mail::pid::kSubject, L"Broken");
    SetNamed(message.properties, 0x8054, kMultipleBinary, {}, broken);
    const std::vector<std::string> fields = ReadByVobject(Card(message));
    // Shows that the card was still written and read, without which the two zero counts would mean
    // little. With no display name set, FN comes from the subject.
    ExpectHas(fields, "FN\t\tBroken");
    EXPECT_EQ(CountStartingWith(fields, "MEMBER\t"), 0u);
    // The note would list members by name, so its absence shows that no name was taken from a
    // damaged entry either.
    EXPECT_EQ(CountStartingWith(fields, "NOTE\t"), 0u);

    // The members as one value of the wrong type.
    SetNamed(message.properties, 0x8054, mail::ptype::kBinary, good);
    // The entry itself is sound this time; only the property's type keeps it from being read as a
    // member list.
    EXPECT_EQ(CountStartingWith(Unfolded(Card(message)), "MEMBER"), 0u);
}

TEST(VCardWriter, EachClassGetsItsCard) {
    struct Case {
        const wchar_t* messageClass;
        std::vector<std::string> expected;
    };
    // A class matches in any letter case and with further parts after a dot, but "IPM.ContactX" is
    // a different name and gets the sender's card like any other item.
    const Case cases[] = {
        {L"IPM.Contact", {"FN:Contact Name"}},
        {L"ipm.contact.Custom", {"FN:Contact Name"}},
        {L"IPM.DistList", {"KIND:group", "FN:Contact Name"}},
        {L"IPM.ContactX", {"FN:S\u00f8ren", "EMAIL:soren@example.org"}},
        {L"IPM.Note", {"FN:S\u00f8ren", "EMAIL:soren@example.org"}},
        {L"IPM.Appointment", {"FN:S\u00f8ren", "EMAIL:soren@example.org"}},
    };
    for (const Case& c : cases) {
        MailMessage message;
        message.properties.SetUnicode(mail::pid::kMessageClass, c.messageClass);
        // Every item carries both a display name and a sender, so the FN line alone tells which
        // kind of card was made.
        message.properties.SetUnicode(mail::pid::kDisplayName, L"Contact Name");
        message.properties.SetUnicode(mail::pid::kSentRepresentingName, L"S\u00f8ren");
        message.properties.SetUnicode(mail::pid::kSentRepresentingAddressType, L"SMTP");
        message.properties.SetUnicode(mail::pid::kSentRepresentingEmailAddress, L"soren@example.org");
        const std::vector<std::string> lines = Unfolded(Card(message));
        for (const std::string& line : c.expected) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
                << platform::Utf8FromWide(c.messageClass) << ": " << line;
        }
    }
}

TEST(VCardWriter, ASendersNameFallsBackToTheAddressThenTheSubject) {
    struct Case {
        const wchar_t* name;
        const wchar_t* address;
        const wchar_t* subject;
        std::vector<std::string> expected;  // the lines after VERSION
    };
    // No address type is set in these rows: text shaped like an address is enough for an EMAIL
    // line, and "not an address" gives none. When name, address and subject are all absent, FN is
    // still written, with an empty value.
    const Case cases[] = {
        {L"", L"task@example.org", L"Buy milk", {"FN:task@example.org", "EMAIL:task@example.org"}},
        {L"", L"", L"Buy milk; eggs", {"FN:Buy milk\\; eggs"}},
        {L"", L"", L"", {"FN:"}},
        {L"Sender", L"not an address", L"", {"FN:Sender"}},
    };
    for (const Case& c : cases) {
        MailMessage message;
        message.properties.SetUnicode(mail::pid::kMessageClass, L"IPM.Task");
        // An empty string in the table leaves the property out altogether instead of setting it to
        // empty text.
        if (*c.name != 0) message.properties.SetUnicode(mail::pid::kSenderName, c.name);
        if (*c.address != 0) message.properties.SetUnicode(mail::pid::kSenderEmailAddress, c.address);
        if (*c.subject != 0) message.properties.SetUnicode(mail::pid::kSubject, c.subject);
        const std::string card = Card(message);
        std::vector<std::string> expected = {"BEGIN:VCARD", "VERSION:4.0"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        expected.push_back("END:VCARD");
        // Compares the whole card in order, so a line too many fails as surely as a missing one.
        EXPECT_EQ(Unfolded(card), expected) << card;
    }
    EXPECT_EQ(ReadByVobject(Card(MailMessage())).size(), 2u);  // VERSION and an empty FN
}

TEST(VCardWriter, ARealContactFileIsReadBack) {
    MailMessage message;
    std::wstring error;
    // Fatal, since an unread message would make each field below fail for the wrong reason.
    // Reading a stored file also checks the property numbers against data that SampleContact did
    // not make up.
    ASSERT_TRUE(msg::ReadMsgFile(testsupport::FixturePath("items/poi-msgClassContact.msg"), message, error));
    const std::string card = Card(message);
    ExpectLaidOut(card);
    const std::vector<std::string> fields = ReadByVobject(card);
    for (const char* expected : {
             "FN\t\tDr Quick Brown Fox Jr",
             "N\t\tFox | Quick | Brown | Dr | Jr",
             "EMAIL\t\tquickbrown@gmail.com",
             "TEL\tTYPE=work,fax;VALUE=text\t(345) 678-9012",
             "ADR\tLABEL=12 Lazy Dog Lane^nSpringfield  01234;TYPE=work\t"
             " |  | 12 Lazy Dog Lane | Springfield |  | 01234 | United States of America",
             "NOTE\t\tThis was one quick brown fox.  Saw him jump over a lazy dog once.",
         }) {
        ExpectHas(fields, expected);
    }
}

TEST(VCardWriter, TheFileIsWrittenNewAndNeverOverwritten) {
    testsupport::TempFolder folder;
    const std::wstring path = folder.Path() + L"/card.vcard";
    std::wstring error;
    ASSERT_TRUE(contact::WriteVCardFile(SampleContact(), path, error));
    const std::vector<std::uint8_t> bytes = testsupport::ReadFileBytes(path);
    // The file must hold the same bytes as the card made in memory, with no byte order mark and no
    // changed line ends. Building the contact twice works because equal items give equal cards.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), Card(SampleContact()));
    // The path is now taken, so the same call that just succeeded must fail and say why in error.
    EXPECT_FALSE(contact::WriteVCardFile(SampleContact(), path, error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
