// Message files: what is written is read back with the same properties, names, recipients,
// attachments and attached messages, in both text encodings; independent readers (olefile at its
// strictest, msgconvert) open what is written and see the same subject, recipients and
// attachments.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "MailDll/msg/MsgFormat.h"
#include "MailDll/msg/MsgReader.h"
#include "MailDll/msg/MsgWriter.h"
#include "platform/ByteWriter.h"
#include "platform/Text.h"
#include "tests/MailDll/cfb/DirectoryDamage.h"
#include "tests/support/TestSupport.h"

namespace {

using mail::Bytes;
using mail::MailMessage;
using mail::MailProperty;
using mail::NamedPropertyKey;

// Builds one rich sample message, writes it in each text encoding and compares what is read back
// property by property, descending into attached messages. The same sample then goes to two
// outside programs, whose printed output is searched for expected names. The last tests work below
// the message level: they patch directory links or write a property stream by hand, then check
// that reading stays bounded. The small builders at the top give repeatable bytes, so expected
// values can be recomputed instead of stored.
constexpr mail::GuidBytes kPsetidCommon = {0x08, 0x20, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00,
                                           0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

Bytes Utf16(const std::wstring& text) {
    const std::string bytes = platform::Utf16LeFromWide(text);
    return Bytes(bytes.begin(), bytes.end());
}

// The width must be that of the property's type, since ExpectProperties compares raw bytes: 8 for
// a time, 4 for a long, 2 for a boolean.
Bytes Le(std::uint64_t value, std::size_t width) {
    Bytes bytes(width);
    ByteWriter::Store(bytes, 0, value, width);
    return bytes;
}

// Filler(5, 1) gives 1, 8, 15, 22, 29; the sum wraps at 256. Another seed starts elsewhere in the
// same cycle, so attachments that swap their data are noticed.
Bytes Filler(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

// The id is left unset, because a named property is found by its key; ExpectProperties looks it up
// with FindNamed. A single value goes in `value`, strings or blobs of a multiple one in `values`.
MailProperty Named(const NamedPropertyKey& key, std::uint16_t type, Bytes value,
                   std::vector<Bytes> values = {}) {
    MailProperty property;
    property.named = key;
    property.type = type;
    property.value = std::move(value);
    property.values = std::move(values);
    return property;
}

mail::MailRecipient Recipient(const std::wstring& name, const std::wstring& address, std::int32_t type) {
    mail::MailRecipient recipient;
    recipient.properties.SetUnicode(mail::pid::kDisplayName, name);
    recipient.properties.SetUnicode(mail::pid::kAddressType, L"SMTP");
    recipient.properties.SetUnicode(mail::pid::kEmailAddress, address);
    recipient.properties.SetLong(mail::pid::kRecipientType, type);
    return recipient;
}

mail::MailAttachment FileAttachment(const std::wstring& name, Bytes data) {
    mail::MailAttachment attachment;
    attachment.properties.SetLong(mail::pid::kAttachMethod, mail::kAttachByValue);
    attachment.properties.SetUnicode(mail::pid::kAttachLongFileName, name);
    // The short name is simply the first eight characters, so "report.pdf" becomes "report.p" and
    // "tiny.txt" stays whole. Shorter names are fine, as substr stops at the end.
    attachment.properties.SetUnicode(mail::pid::kAttachFileName, name.substr(0, 8));
    attachment.properties.SetBytes(mail::pid::kAttachData, mail::ptype::kBinary, std::move(data));
    return attachment;
}

MailMessage SampleMessage() {
    MailMessage message;
    auto& p = message.properties;
    p.SetUnicode(mail::pid::kMessageClass, L"IPM.Note");
    p.SetUnicode(mail::pid::kSubject, L"Quarterly r\u00e9sum\u00e9 \u2013 draft");
    // The body has 3004 characters: 6008 bytes as UTF-16, but about half that in a single-byte
    // code page. A compound file keeps streams under 4096 bytes in its mini stream, so the two
    // encodings store this text in different ways.
    p.SetUnicode(mail::pid::kBody, std::wstring(3000, L'x') + L"\nend");
    p.SetLong(mail::pid::kMessageFlags, 1);
    p.SetUnicode(0x0E04, L"Ann \u00c5berg");                                  // display to
    p.SetUnicode(0x0E03, L"Bo");                                              // display cc
    p.SetBytes(0x0039, mail::ptype::kSysTime, Le(0x01D9F0A1B2C3D4E5ull, 8));  // client submit time
    p.SetBytes(0x0057, mail::ptype::kBoolean, Le(1, 2));
    p.SetBytes(0x0FFF, mail::ptype::kBinary, Filler(70, 3));
    MailProperty categories;
    categories.id = 0x6001;
    categories.type = mail::ptype::kMultiple | mail::ptype::kUnicode;
    // The empty string in the middle shows that an element without bytes still keeps its place
    // between its neighbours.
    categories.values = {Utf16(L"Red"), Utf16(L""), Utf16(L"Blue category")};
    p.Set(categories);
    MailProperty numbers;
    numbers.id = 0x6002;
    numbers.type = mail::ptype::kMultiple | mail::ptype::kLong;
    // Values of fixed size are packed together in `value`: these 12 bytes are three longs. Strings
    // and blobs vary in length and so go one by one into `values`.
    numbers.value = Filler(12, 9);
    p.Set(numbers);
    MailProperty blobs;
    blobs.id = 0x6003;
    blobs.type = mail::ptype::kMultiple | mail::ptype::kBinary;
    // One blob lies below the 4096-byte limit of the mini stream and one above it, so a single
    // property uses both kinds of storage.
    blobs.values = {Filler(5, 1), Filler(5000, 2)};
    p.Set(blobs);
    p.Set(Named({kPsetidCommon, false, 0x8580, L""}, mail::ptype::kUnicode, Utf16(L"reminder")));
    p.Set(Named({mail::kPsPublicStrings, true, 0, L"Keywords"},
                mail::ptype::kMultiple | mail::ptype::kUnicode, {}, {Utf16(L"alpha"), Utf16(L"beta")}));
    // The key's number equals the subject's property id, 0x0037. A reader or writer that took the
    // name's number for a plain id would mix this long up with the subject.
    p.Set(Named({mail::kPsMapi, false, 0x0037, L""}, mail::ptype::kLong, Le(7, 4)));
    message.recipients.push_back(Recipient(L"Ann \u00c5berg", L"ann@example.org", 1));
    message.recipients.push_back(Recipient(L"Bo", L"bo@example.org", 2));
    message.attachments.push_back(FileAttachment(L"report.pdf", Filler(10000, 4)));
    message.attachments.push_back(FileAttachment(L"tiny.txt", Filler(3, 5)));

    mail::MailAttachment attached;
    attached.properties.SetLong(mail::pid::kAttachMethod, mail::kAttachEmbeddedMessage);
    attached.properties.SetUnicode(mail::pid::kDisplayName, L"Forwarded");
    attached.embedded = std::make_unique<MailMessage>();
    attached.embedded->properties.SetUnicode(mail::pid::kMessageClass, L"IPM.Note");
    attached.embedded->properties.SetUnicode(mail::pid::kSubject, L"Inner");
    // This name occurs only in the attached message, so the file's name map has to cover nested
    // messages too.
    attached.embedded->properties.Set(
        Named({kPsetidCommon, true, 0, L"x-inner"}, mail::ptype::kLong, Le(42, 4)));
    attached.embedded->recipients.push_back(Recipient(L"Cy", L"cy@example.org", 1));
    attached.embedded->attachments.push_back(FileAttachment(L"inner.bin", Filler(700, 6)));
    message.attachments.push_back(std::move(attached));
    message.attachments.push_back(FileAttachment(L"scan.tif", Filler(300000, 7)));  // written in place
    return message;
}

// Every property of `expected` is in `actual` with the same value (an ANSI file's 8-bit texts are
// read back as UTF-16 text, so they are compared as text).
void ExpectProperties(const mail::PropertyBag& expected, const mail::PropertyBag& actual, bool ansi) {
    // The check runs one way: properties that only `actual` has are not reported, which leaves
    // writer and reader free to add some, such as the store support mask.
    for (const MailProperty& want : expected.All()) {
        const MailProperty* got = want.named ? actual.FindNamed(*want.named) : actual.Find(want.id);
        ASSERT_NE(got, nullptr) << std::hex << want.id << " " << want.type;
        // Without the multiple-value flag, lists of strings match the text case below as well as
        // single strings.
        const auto base = static_cast<std::uint16_t>(want.type & ~mail::ptype::kMultiple);
        if (ansi && base == mail::ptype::kUnicode) {
            EXPECT_EQ(got->type, want.type);
            // GetText takes an id, which a named property here does not have, so for named texts
            // in an ANSI file only presence and type are checked.
            if (!want.named) {
                EXPECT_EQ(actual.GetText(want.id), expected.GetText(want.id));
            }
            continue;
        }
        EXPECT_EQ(got->type, want.type) << std::hex << want.id;
        EXPECT_EQ(got->value, want.value) << std::hex << want.id;
        EXPECT_EQ(got->values, want.values) << std::hex << want.id;
    }
}

// The counts are asserted before the loops, so no index runs past the shorter list, and items are
// compared by position, so order counts. A failed assertion leaves only the current call; the
// caller goes on with its next item.
void ExpectMessage(const MailMessage& expected, const MailMessage& actual, bool ansi) {
    ExpectProperties(expected.properties, actual.properties, ansi);
    ASSERT_EQ(actual.recipients.size(), expected.recipients.size());
    for (std::size_t i = 0; i < expected.recipients.size(); ++i)
        ExpectProperties(expected.recipients[i].properties, actual.recipients[i].properties, ansi);
    ASSERT_EQ(actual.attachments.size(), expected.attachments.size());
    for (std::size_t i = 0; i < expected.attachments.size(); ++i) {
        ExpectProperties(expected.attachments[i].properties, actual.attachments[i].properties, ansi);
        // Both sides must have an attached message or both lack one; this comes first because the
        // recursive call dereferences both pointers.
        ASSERT_EQ(actual.attachments[i].embedded != nullptr, expected.attachments[i].embedded != nullptr);
        if (expected.attachments[i].embedded)
            ExpectMessage(*expected.attachments[i].embedded, *actual.attachments[i].embedded, ansi);
    }
}

std::string RunText(const std::string& command) {
    std::string text;
    // The output is read to its end before pclose collects the exit status. A failing command
    // marks the test as failed, yet its text is still returned; if no pipe opens, the text is
    // empty and the callers' searches fail.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
        EXPECT_EQ(::pclose(pipe), 0) << command;
    }
    return text;
}

TEST(MsgFile, WhatIsWrittenIsReadBackInBothEncodings) {
    const MailMessage message = SampleMessage();
    testsupport::TempFolder folder;
    for (const auto encoding : {msg::TextEncoding::Unicode, msg::TextEncoding::Ansi}) {
        const bool ansi = encoding == msg::TextEncoding::Ansi;
        SCOPED_TRACE(ansi ? "ANSI" : "Unicode");
        const std::wstring path = folder.Path() + (ansi ? L"/ansi.msg" : L"/unicode.msg");
        std::wstring error;
        ASSERT_TRUE(msg::WriteMsgFile(message, encoding, path, error)) << platform::Utf8FromWide(error);
        MailMessage read;
        ASSERT_TRUE(msg::ReadMsgFile(path, read, error)) << platform::Utf8FromWide(error);
        ExpectMessage(message, read, ansi);
        const auto mask = read.properties.GetLong(mail::pid::kStoreSupportMask);
        ASSERT_TRUE(mask);
        // The sample sets no mask itself. Bit 0x40000 says that the texts are Unicode, so it must
        // be set in the one file and clear in the other.
        EXPECT_EQ((*mask & 0x40000) != 0, !ansi);
        EXPECT_EQ(read.properties.GetText(mail::pid::kSubject), L"Quarterly r\u00e9sum\u00e9 \u2013 draft");
    }
}

TEST(MsgFile, IndependentReadersSeeTheSameMessage) {
    const MailMessage message = SampleMessage();
    testsupport::TempFolder folder;
    const std::wstring path = folder.Path() + L"/sample.msg";
    std::wstring error;
    ASSERT_TRUE(msg::WriteMsgFile(message, msg::TextEncoding::Unicode, path, error));
    const std::string native = platform::Utf8FromWide(path);

    // olefile, at its strictest, lists the streams our layout promises.
    const std::string listing =
        RunText(std::string("/usr/bin/python3 '") + QUINTARO_OLEFILE_LISTING + "' '" + native + "'");
    // Storage numbers start at zero, so #00000001 is the second recipient and #00000002 the
    // attached message. The digits after `__substg1.0_` are the property id and then its type. The
    // trailing space ends the name, and 10000 is the size of report.pdf's data.
    for (const char* stream :
         {"__properties_version1.0 ", "__nameid_version1.0/__substg1.0_00030102 ",
          "__recip_version1.0_#00000001/__substg1.0_3001001F ",
          "__attach_version1.0_#00000000/__substg1.0_37010102 10000 ",
          "__attach_version1.0_#00000002/__substg1.0_3701000D/__properties_version1.0 "}) {
        EXPECT_NE(listing.find(stream), std::string::npos) << stream << "\n" << listing;
    }

    // msgconvert makes a MIME message of it with the same subject, recipients and attachments.
    const std::string mime = RunText("/usr/bin/msgconvert --outfile - '" + native + "' 2>/dev/null");
    // The subject is sought as plain UTF-8 and only up to the second accent, so the dash and what
    // follows are not checked.
    EXPECT_NE(mime.find("Subject: Quarterly r\xc3\xa9sum\xc3\xa9"), std::string::npos) << mime.substr(0, 600);
    EXPECT_NE(mime.find("ann@example.org"), std::string::npos);
    EXPECT_NE(mime.find("bo@example.org"), std::string::npos);
    EXPECT_NE(mime.find("report.pdf"), std::string::npos);
    EXPECT_NE(mime.find("tiny.txt"), std::string::npos);
}

// A message file whose attachment storages all name the first one's entries, and whose first
// attachment's message names the outer message's entries again: read storage by storage as
// named, it holds attachments^16 messages.
Bytes LoopingMessageFile(std::size_t attachments) {
    // Needs at least one attachment, since the first becomes the attached message. The file is
    // built sound and its directory links are patched afterwards, because the entries can only be
    // looked up while the links still hold.
    MailMessage message;
    message.properties.SetUnicode(mail::pid::kSubject, L"Outer");
    for (std::size_t i = 0; i < attachments; ++i)
        message.attachments.push_back(FileAttachment(L"f" + std::to_wstring(i), Filler(10, 1)));
    message.attachments[0].properties.SetLong(mail::pid::kAttachMethod, mail::kAttachEmbeddedMessage);
    message.attachments[0].embedded = std::make_unique<MailMessage>();
    Bytes file = msg::BuildMsg(message, msg::TextEncoding::Unicode).Build();

    using cfb::CompoundFileReader;
    CompoundFileReader sound;
    EXPECT_TRUE(sound.Open(file));
    const auto first = sound.Find(CompoundFileReader::kRoot, msg::AttachmentStorageName(0));
    const auto inner = first ? sound.Find(*first, msg::kEmbeddedMessageStorage) : std::nullopt;
    EXPECT_TRUE(first && inner);
    // The expectation above has already recorded the failure; returning here keeps the empty
    // results from being dereferenced.
    if (!first || !inner) return file;
    for (std::size_t i = 1; i < attachments; ++i) {
        const auto other = sound.Find(CompoundFileReader::kRoot, msg::AttachmentStorageName(i));
        EXPECT_TRUE(other);
        // A storage's child link leads to the tree of its entries. With the first storage's link
        // copied into it, this one shows the same contents, attached message included.
        if (other) cfbtest::SetChild(file, *other, sound.EntryAt(*first)->child);
    }
    // This closes the loop: inside the attached message a reader finds the root's entries, and
    // among them the attachments it came through.
    cfbtest::SetChild(file, *inner, sound.EntryAt(CompoundFileReader::kRoot)->child);
    return file;
}

// Counts the messages and attachments read; none may claim an attached message it lacks.
void CountRead(const MailMessage& message, std::size_t& messages, std::size_t& attachments) {
    // The totals are added to, not reset, so the caller starts them at zero and the recursion
    // shares them.
    ++messages;
    attachments += message.attachments.size();
    for (const auto& attachment : message.attachments) {
        if (attachment.embedded)
            CountRead(*attachment.embedded, messages, attachments);
        else
            EXPECT_NE(attachment.properties.GetLong(mail::pid::kAttachMethod), mail::kAttachEmbeddedMessage);
    }
}

// Each storage of a looping directory is read once at most: what it names a second time is
// damage and is not followed (an attachment whose message is not read is a by-value one), and
// the outer message is still read.
TEST(MsgFile, ALoopingDirectoryIsReadStorageByStorageOnce) {
    constexpr std::size_t kAttachments = 3;
    cfb::CompoundFileReader reader;
    ASSERT_TRUE(reader.Open(LoopingMessageFile(kAttachments)));
    MailMessage read;
    std::wstring error;
    ASSERT_TRUE(msg::ReadMsg(reader, read, error)) << platform::Utf8FromWide(error);
    EXPECT_EQ(read.properties.GetText(mail::pid::kSubject), L"Outer");
    std::size_t messages = 0;
    std::size_t attachments = 0;
    CountRead(read, messages, attachments);
    // These are upper bounds, as damaged links may cost some content. Without the once-only rule,
    // three attachments per level would multiply with depth.
    EXPECT_LE(messages, 2u);  // the outer message and the one attached message storage
    EXPECT_LE(attachments, kAttachments);
}

// A property stream that lists one value stream thousands of times costs one read of it: after
// the message is read, what the file allows its reading still pays for reading it twice over.
TEST(MsgFile, AValueStreamListedOverAndOverIsReadOnce) {
    const Bytes subject = Utf16(std::wstring(2500, L's'));
    // The header is all zeros, so it announces no recipients or attachments.
    Bytes properties(msg::kTopLevelHeaderSize, 0);
    // Each round appends one 16-byte entry: tag, flags, size and a reserved field. The tag holds
    // id 0x0037 and type 0x001F; the size 5002 is 2500 characters of two bytes plus a two-byte
    // terminator. Read anew for each entry, the value would cost 2000 times 5000 bytes, ten
    // million in all.
    for (int i = 0; i < 2000; ++i)
        ByteWriter(properties).U32(0x0037001F).U32(msg::kFlagsReadableWritable).U32(5002).U32(0);
    cfb::CompoundFileWriter writer;
    writer.AddStream(cfb::CompoundFileWriter::kRoot, msg::kPropertiesStream, properties);
    writer.AddStream(cfb::CompoundFileWriter::kRoot, msg::ValueStreamName(0x0037, 0x001F), subject);

    cfb::CompoundFileReader reader;
    ASSERT_TRUE(reader.Open(writer.Build()));
    MailMessage read;
    std::wstring error;
    ASSERT_TRUE(msg::ReadMsg(reader, read, error)) << platform::Utf8FromWide(error);
    EXPECT_EQ(read.properties.GetText(mail::pid::kSubject), std::wstring(2500, L's'));
    // Both streams are far smaller than the 1 MiB limit passed to ReadStream, so a failure here
    // points to the reader's total allowance having been used up by ReadMsg.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto id : reader.Children(cfb::CompoundFileReader::kRoot)) {
            Bytes data;
            EXPECT_TRUE(reader.ReadStream(id, data, 1u << 20)) << pass;
        }
    }
}

}  // namespace
