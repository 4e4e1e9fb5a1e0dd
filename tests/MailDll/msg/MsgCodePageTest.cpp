// ANSI message files hold each message's texts in the message's own code page (the one it names,
// else its locale's) and name it; only characters that code page lacks become "?". Our reader
// and olefile read them back; a Unicode file keeps every character.
#include <gtest/gtest.h>

#include <cstdio>

#include "MailDll/cfb/CompoundFileReader.h"
#include "MailDll/msg/MsgFormat.h"
#include "MailDll/msg/MsgReader.h"
#include "MailDll/msg/MsgWriter.h"
#include "platform/ByteReader.h"
#include "platform/Text.h"
#include "tests/support/CodePageCases.h"
#include "tests/support/TestSupport.h"

namespace {

using cfb::CompoundFileReader;
using codepagecases::CaseMessage;
using codepagecases::Cases;
using codepagecases::CodePageCase;
using mail::Bytes;
using mail::MailMessage;

constexpr std::uint32_t kTagMessageCodePage = 0x3FFD0003;
constexpr std::size_t kTopHeaderSize = 32, kEmbeddedHeaderSize = 24, kEntrySize = 16;

// A stream of the file by its path of storage and stream names.
Bytes StreamOf(const CompoundFileReader& file, const std::vector<std::wstring>& path) {
    CompoundFileReader::EntryId at = CompoundFileReader::kRoot;
    for (const std::wstring& name : path) {
        const auto found = file.Find(at, name);
        if (!found) return {};
        at = *found;
    }
    Bytes bytes;
    EXPECT_TRUE(file.ReadStream(at, bytes, 1 << 20));
    return bytes;
}

// The message code page the properties stream of a message storage holds; -1 when it has none.
std::int64_t CodePageIn(const Bytes& properties, std::size_t headerSize) {
    const ByteReader reader(properties);
    for (std::size_t at = headerSize; reader.Has(at, kEntrySize); at += kEntrySize)
        if (reader.U32(at) == kTagMessageCodePage) return reader.U32(at + 8);
    return -1;
}

MailMessage ReadBack(const Bytes& file) {
    testsupport::TempFolder folder;
    const std::wstring path = folder.WriteFile(L"read.msg", file);
    MailMessage read;
    std::wstring error;
    EXPECT_TRUE(msg::ReadMsgFile(path, read, error)) << platform::Utf8FromWide(error);
    return read;
}

TEST(MsgCodePage, AnAnsiFileHoldsTheTextsInTheMessagesCodePage) {
    for (const CodePageCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = msg::BuildMsg(CaseMessage(c), msg::TextEncoding::Ansi).Build();
        CompoundFileReader file;
        ASSERT_TRUE(file.Open(bytes));
        EXPECT_EQ(StreamOf(file, {L"__substg1.0_0037001E"}), c.subjectBytes);
        EXPECT_EQ(CodePageIn(StreamOf(file, {L"__properties_version1.0"}), kTopHeaderSize),
                  c.codePageWritten);

        const MailMessage read = ReadBack(bytes);
        EXPECT_EQ(read.properties.GetText(mail::pid::kSubject), c.subjectRead);
        EXPECT_EQ(read.properties.GetText(mail::pid::kBody), c.subjectRead + L"\r\n");
        ASSERT_EQ(read.recipients.size(), 1u);
        EXPECT_EQ(read.recipients[0].properties.GetText(mail::pid::kDisplayName), c.recipient);
        ASSERT_EQ(read.attachments.size(), 1u);
        EXPECT_EQ(read.attachments[0].properties.GetText(mail::pid::kAttachLongFileName),
                  c.recipient + L".txt");
    }
}

TEST(MsgCodePage, AUnicodeFileKeepsEveryCharacter) {
    for (const CodePageCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const MailMessage read = ReadBack(msg::BuildMsg(CaseMessage(c), msg::TextEncoding::Unicode).Build());
        EXPECT_EQ(read.properties.GetText(mail::pid::kSubject), c.subject);
        ASSERT_EQ(read.recipients.size(), 1u);
        EXPECT_EQ(read.recipients[0].properties.GetText(mail::pid::kDisplayName), c.recipient);
    }
}

// A text still 8-bit on input (in the message's code page) keeps its bytes in an ANSI file and is
// widened in that code page, not the ANSI one, in a Unicode file.
TEST(MsgCodePage, AnEightBitTextIsTakenInTheMessagesCodePage) {
    const CodePageCase& cyrillic = Cases()[1];
    MailMessage message = CaseMessage(cyrillic);
    message.properties.SetBytes(mail::pid::kSubject, mail::ptype::kString8, cyrillic.subjectBytes);

    CompoundFileReader file;
    ASSERT_TRUE(file.Open(msg::BuildMsg(message, msg::TextEncoding::Ansi).Build()));
    EXPECT_EQ(StreamOf(file, {L"__substg1.0_0037001E"}), cyrillic.subjectBytes);
    const MailMessage read = ReadBack(msg::BuildMsg(message, msg::TextEncoding::Unicode).Build());
    const mail::MailProperty* subject = read.properties.Find(mail::pid::kSubject);
    ASSERT_NE(subject, nullptr);
    EXPECT_EQ(subject->type, mail::ptype::kUnicode);
    EXPECT_EQ(read.properties.GetText(mail::pid::kSubject), cyrillic.subject);
}

// An attached message in another code page than the message it is attached to has its texts in
// its own; the attachment's own texts are in the outer message's.
TEST(MsgCodePage, AnAttachedMessageKeepsItsOwnCodePage) {
    const CodePageCase& japanese = Cases()[0];
    const CodePageCase& cyrillic = Cases()[1];
    MailMessage message = CaseMessage(japanese);
    mail::MailAttachment attached;
    attached.properties.SetLong(mail::pid::kAttachMethod, mail::kAttachEmbeddedMessage);
    attached.properties.SetUnicode(mail::pid::kDisplayName, japanese.subject);
    attached.embedded = std::make_unique<MailMessage>(CaseMessage(cyrillic));
    message.attachments.push_back(std::move(attached));

    const Bytes bytes = msg::BuildMsg(message, msg::TextEncoding::Ansi).Build();
    CompoundFileReader file;
    ASSERT_TRUE(file.Open(bytes));
    const std::wstring attachment = msg::AttachmentStorageName(1);
    EXPECT_EQ(StreamOf(file, {attachment, L"__substg1.0_3001001E"}), japanese.subjectBytes);
    EXPECT_EQ(StreamOf(file, {attachment, msg::kEmbeddedMessageStorage, L"__substg1.0_0037001E"}),
              cyrillic.subjectBytes);
    EXPECT_EQ(
        CodePageIn(StreamOf(file, {attachment, msg::kEmbeddedMessageStorage, L"__properties_version1.0"}),
                   kEmbeddedHeaderSize),
        1251);

    const MailMessage read = ReadBack(bytes);
    ASSERT_EQ(read.attachments.size(), 2u);
    EXPECT_EQ(read.attachments[1].properties.GetText(mail::pid::kDisplayName), japanese.subject);
    ASSERT_TRUE(read.attachments[1].embedded);
    const MailMessage& inner = *read.attachments[1].embedded;
    EXPECT_EQ(inner.properties.GetText(mail::pid::kSubject), cyrillic.subject);
    ASSERT_EQ(inner.recipients.size(), 1u);
    EXPECT_EQ(inner.recipients[0].properties.GetText(mail::pid::kDisplayName), cyrillic.recipient);
}

// olefile, a reader that is not ours, finds the subject's bytes in code page 932 and the message
// code page in the properties stream.
TEST(MsgCodePage, OlefileSeesTheSubjectInTheMessagesCodePage) {
    const CodePageCase& japanese = Cases()[0];
    testsupport::TempFolder folder;
    const std::wstring path = folder.Path() + L"/japanese.msg";
    std::wstring error;
    ASSERT_TRUE(msg::WriteMsgFile(CaseMessage(japanese), msg::TextEncoding::Ansi, path, error));
    const std::string script =
        "import olefile, struct, sys\n"
        "f = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)\n"
        "subject = f.openstream('__substg1.0_0037001E').read()\n"
        "props = f.openstream('__properties_version1.0').read()\n"
        "pages = [struct.unpack_from('<I', props, at + 8)[0] for at in range(32, len(props) - 15, 16)\n"
        "         if struct.unpack_from('<I', props, at)[0] == 0x3FFD0003]\n"
        "print(subject.decode('cp932'), pages)\n";
    const std::string command =
        "/usr/bin/python3 -c \"" + script + "\" '" + platform::Utf8FromWide(path) + "' 2>&1";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
        EXPECT_EQ(::pclose(pipe), 0) << output;
    }
    EXPECT_EQ(output, platform::Utf8FromWide(japanese.subject) + " [932]\n");
}

}  // namespace
