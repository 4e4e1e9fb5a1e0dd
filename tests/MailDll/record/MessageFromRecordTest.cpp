// Messages made from the parser library's records of a real store: what the message file holds
// (read back by us and by msgconvert) is what our own reading of the store gave.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include "HarrowmereDll/HarrowmereExports.h"
#include "HarrowmereDll/OpenStoreList.h"
#include "MailDll/msg/MsgReader.h"
#include "MailDll/msg/MsgWriter.h"
#include "MailDll/record/MessageFromRecord.h"
#include "MailDll/rtf/CompressedRtf.h"
#include "platform/Guid.h"
#include "platform/Text.h"
#include "shared/CMessageInfo.h"
#include "shared/CSCAttachment.h"
#include "shared/CSCRecipient.h"
#include "tests/support/TestSupport.h"

namespace {

// Checks how a record read from a mail store, or one built by hand, turns into a message, and
// whether that message survives being written to a message file and read back. The fixture tests
// load a record through the store library's exported functions, convert it and compare the result
// with the record and with the attachment files saved from it. The later tests build small records
// in memory, so that attached messages, 8-bit texts and repeated named values can be set exactly.
// The last test covers the GUID text functions that the named-value test relies on.
constexpr const char* kStore = "asposenet-Outlook-3MB.pst";
constexpr std::uint32_t kInboxNid = 0x8082;
constexpr std::uint32_t kCalendarNid = 0x8122;
// The handle is a made-up number. It only has to be the same in the Pair call and in the folder
// read, which is how that read finds the folder.
constexpr auto kFolderItem = static_cast<platform::TreeItemHandle>(0x7101);

// Holds one record and the folders its files live in. A test calls Fill once and then converts
// m_info. The record and the open store are given back in TearDown, which runs before the members
// are destroyed, so the folders still exist when the store is closed.
class MessageFromRecord : public ::testing::Test {
protected:
    void TearDown() override {
        // The record goes first and the stores after it, the reverse of the order in which Fill
        // got them.
        RelesePSTData(&m_info);
        CloseAllPSTFile();
    }

    // Fills the record of the inbox message with the subject and saves its attachments.
    void Fill(const std::wstring& subject, std::uint32_t folderNid = kInboxNid) {
        // A copy of the store is opened, not the fixture itself. Fill returns void because the
        // ASSERT macros return from the function they stand in and can't be used in one that
        // returns a value.
        ASSERT_TRUE(OpenPSTFile(testsupport::CopyFixture(kStore, m_copies), m_work.Path(), 0));
        CurrentStore->ReadNameToIdMap();  // as a folder read does
        CFolderContainer& folders = CurrentStore->GetFolders();
        // The folder is entered by hand under the root instead of reading the store's whole folder
        // tree. It is top level, so the entry just added is the last of TopLevel(), and pairing
        // that with the handle is what lets the item read below start from it.
        folders.AddFolder(L"Folder", L"IPF.Note", L"", 0, folderNid, kRootFolderNid, false, true);
        folders.Pair(kFolderItem, folders.TopLevel().back().get());
        // Zero stands for not found. The check after the folder read turns a subject that no row
        // carries into a test failure.
        std::uint64_t dataBid = 0;
        std::uint32_t nid = 0;
        std::uint64_t subnodeBid = 0;
        // The folder read reports its items as window messages, so this window stands in for the
        // user interface. The lambda captures the three ids by reference, and they must outlive
        // the window's use, which they do as locals declared before it.
        testsupport::RecordingWindow window(
            [&](const testsupport::RecordedMessage& message) -> platform::LResult {
                // Other messages are answered with 0 and passed over, because their lparam need
                // not be a property set.
                if (message.message != UM_PST_ITEM) return 0;
                const auto& row = *reinterpret_cast<const CSCPropertySet*>(message.lparam);
                // Property 0x0037 is the subject. When several rows carry the same subject the
                // last one reported wins, since each match overwrites the ids.
                if (row.GetString(0x0037) == subject) {
                    // Only numbers are copied out of the row, so nothing refers to it once the
                    // callback has returned.
                    dataBid = row.m_dataBlockId;
                    nid = row.m_nodeId;
                    subnodeBid = row.m_subnodeBlockId;
                }
                return 0;
            });
        // The window has to be set before the folder is read, as the rows arrive during that read
        // and the ids are checked right after it.
        SetPSTParentGUI(window.Handle(), platform::WindowHandle::Null);
        GetAllPSTItemFromFolder(kFolderItem);
        ASSERT_NE(dataBid, 0u);
        GetPSTMessageInformation(dataBid, nid, subnodeBid, &m_info, 0);
        // The tests go through these three holders without checking them again, so a record
        // lacking one stops here.
        ASSERT_TRUE(m_info.m_properties && m_info.m_recipients && m_info.m_attachments);
        MapPSTNamedProperty(&m_info);
        // Saving comes last, once the attachments have been loaded. It gives them the
        // m_savedFilePath that the conversion and the data comparison read from.
        SaveAllPSTAttachments(&m_info, m_saved.Path());
    }

    testsupport::TempFolder m_copies;
    testsupport::TempFolder m_work;
    // The saved attachments must stay here until the test ends, because the test reads them again
    // to compare their bytes with the message file's.
    testsupport::TempFolder m_saved;
    CMessageInfo m_info;
};

// Takes one record through both text encodings, then compares what our reader finds with the
// record, and finally lets an independent converter read the same file, so that a mistake shared
// by our writer and reader would still show.
TEST_F(MessageFromRecord, TheMessageFileHoldsWhatTheStoreGave) {
    Fill(L"Multiple attachments");
    const mail::MailMessage message = mail::MessageFromRecord(m_info);
    testsupport::TempFolder out;
    // The message is made once and written twice. Each encoding gets its own file and a fresh
    // message to read into, so nothing left from the first pass can satisfy the second.
    for (const auto encoding : {msg::TextEncoding::Unicode, msg::TextEncoding::Ansi}) {
        const std::wstring path =
            out.Path() + (encoding == msg::TextEncoding::Unicode ? L"/unicode.msg" : L"/ansi.msg");
        std::wstring error;
        ASSERT_TRUE(msg::WriteMsgFile(message, encoding, path, error));
        mail::MailMessage read;
        ASSERT_TRUE(msg::ReadMsgFile(path, read, error)) << platform::Utf8FromWide(error);
        EXPECT_EQ(read.properties.GetText(mail::pid::kSubject), L"Multiple attachments");

        // The counts are asserted before the loop, since the loop indexes the record's list with
        // the read message's positions. The same positions being compared also means that the
        // order must be kept.
        ASSERT_EQ(read.recipients.size(), m_info.m_recipients->m_recipients->size());
        for (std::size_t i = 0; i < read.recipients.size(); ++i) {
            const CSCPropertySet& stored = *(*m_info.m_recipients->m_recipients)[i]->m_properties;
            EXPECT_EQ(read.recipients[i].properties.GetText(mail::pid::kDisplayName),
                      stored.GetString(0x3001));
        }
        const auto& attachments = *m_info.m_attachments->m_attachments;
        ASSERT_EQ(read.attachments.size(), attachments.size());
        for (std::size_t i = 0; i < attachments.size(); ++i) {
            EXPECT_EQ(read.attachments[i].properties.GetText(mail::pid::kAttachLongFileName),
                      attachments[i]->m_properties->GetAttachmentFileName());
            // The pointer refers into the read message and is null when the property is missing,
            // hence the assertion before its value is used.
            const mail::MailProperty* data = read.attachments[i].properties.Find(mail::pid::kAttachData);
            ASSERT_NE(data, nullptr);
            // The bytes are compared with the file the store library saved, not with the converted
            // message, so a loss in the conversion is caught as well as one in the writing.
            EXPECT_EQ(data->value, testsupport::ReadFileBytes(attachments[i]->m_savedFilePath));
        }
        // Named properties keep their names.
        std::size_t named = 0;
        for (const auto& property : read.properties.All()) named += property.named ? 1 : 0;
        // Only the presence of named properties is checked here. Which value is kept for a name is
        // tested by the BagFromRecord test below.
        EXPECT_GT(named, 0u);

        std::string mime;
        // The converter writes to its standard output and its error output is dropped. If the pipe
        // can't be opened, mime stays empty and the searches below fail. If the program isn't
        // installed, the shell's nonzero exit status fails the pclose check.
        if (FILE* pipe =
                ::popen(("/usr/bin/msgconvert --outfile - '" + platform::Utf8FromWide(path) + "' 2>/dev/null")
                            .c_str(),
                        "r")) {
            // Lines longer than the buffer arrive in pieces, which the appending joins again.
            char buffer[4096];
            while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) mime += buffer;
            // The output has been read to its end by now, so closing only waits for the program
            // and gives its exit status.
            EXPECT_EQ(::pclose(pipe), 0);
        }
        EXPECT_NE(mime.find("Subject: Multiple attachments"), std::string::npos);
        for (const char* name : {"text file.txt", "Sunset.jpg", "Blue hills.jpg"})
            EXPECT_NE(mime.find(name), std::string::npos) << name;
    }
}

// The store's compressed RTF body (of the calendar's meeting) decompresses whole, its check value
// matching.
TEST_F(MessageFromRecord, TheStoresRtfBodyDecompresses) {
    Fill(L"Weekly meeting", kCalendarNid);
    const mail::MailMessage message = mail::MessageFromRecord(m_info);
    const mail::MailProperty* body = message.properties.Find(mail::pid::kRtfCompressed);
    ASSERT_NE(body, nullptr);
    std::vector<std::uint8_t> rtf;
    std::wstring error;
    ASSERT_TRUE(rtf::DecompressRtf(body->value, rtf, error)) << platform::Utf8FromWide(error);
    const std::string text(rtf.begin(), rtf.end());
    EXPECT_TRUE(text.starts_with("{\\rtf1")) << text.substr(0, 40);
    // Bytes 4 to 7 of the body hold the uncompressed size, lowest byte first. The three bytes used
    // here cover sizes below 16 MiB; for example 0x34, 0x12, 0x00 give 0x1234, which is 4660.
    EXPECT_EQ(rtf.size(),
              static_cast<std::size_t>(body->value[4] | body->value[5] << 8 | body->value[6] << 16));
}

// A record whose holders are null makes an empty message that can be written.
TEST(MessageFromEmptyRecord, GivesAnEmptyMessage) {
    CMessageInfo record;
    // The holders are reset one by one so that they are null whatever the record's constructor set
    // up.
    record.m_properties.reset();
    record.m_recipients.reset();
    record.m_attachments.reset();
    const mail::MailMessage message = mail::MessageFromRecord(record);
    EXPECT_TRUE(message.properties.All().empty());
    EXPECT_TRUE(message.recipients.empty());
    EXPECT_TRUE(message.attachments.empty());
    testsupport::TempFolder out;
    std::wstring error;
    EXPECT_TRUE(msg::WriteMsgFile(message, msg::TextEncoding::Unicode, out.Path() + L"/empty.msg", error));
}

// A record holding one embedded-message attachment saved to the file (none: not saved).
void AddAttachedMessage(CMessageInfo& record, const std::wstring& savedPath) {
    // Reset must come first: it leaves the record with the attachment holder and list that the
    // last line here pushes into without making them.
    record.Reset();
    auto attachment = std::make_unique<CSCAttachment>();
    // A long property is passed as its four bytes, lowest first, so the method number goes in the
    // first byte.
    const std::uint8_t method[4] = {mail::kAttachEmbeddedMessage, 0, 0, 0};
    attachment->m_properties->AddProperty(mail::pid::kAttachMethod, mail::ptype::kLong, 4, method, L"", L"");
    // The name has no extension. The listed name the tests expect is \"Forwarded.msg\", so the
    // ending is added by GetAttachmentFileName.
    attachment->m_properties->SetStringProperty(mail::pid::kDisplayName, L"Forwarded");
    attachment->m_savedFilePath = savedPath;
    attachment->m_keepFile = 1;
    record.m_attachments->m_attachments->push_back(std::move(attachment));
}

// An attached message whose saved file is no message file is not carried over: its attachment
// becomes a by-value one of the data it was saved as (none when it was not saved), listed by the
// same name, and the message file written from it claims no attached message.
TEST(MessageFromRecordWithAttachedMessage, WritesAFileOfItsSavedData) {
    testsupport::TempFolder work;
    const struct {
        const char* what;
        mail::Bytes saved;  // empty: not saved
    } cases[] = {{"saved as a file that is no message file", {0xD0, 0xCF, 0x11, 0xE0, 1, 2, 3}},
                 {"not saved", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CMessageInfo record;
        // WriteFile gives the path of the file it made. In the unsaved case no file is made and
        // the record gets an empty path.
        AddAttachedMessage(record, c.saved.empty() ? L"" : work.WriteFile(L"Forwarded.msg", c.saved));
        // Taken from the record before the conversion, so the names in the message file are held
        // against what a listing of the record shows.
        const std::wstring listed =
            record.m_attachments->m_attachments->front()->m_properties->GetAttachmentFileName();

        const mail::MailMessage message = mail::MessageFromRecord(record);
        ASSERT_EQ(message.attachments.size(), 1u);
        EXPECT_EQ(message.attachments[0].properties.GetLong(mail::pid::kAttachMethod), mail::kAttachByValue);
        // The case's description is part of the file name, so the second case can't read back the
        // first one's file.
        const std::wstring path = work.Path() + L"/" + platform::WideFromUtf8(c.what) + L".msg";
        std::wstring error;
        ASSERT_TRUE(msg::WriteMsgFile(message, msg::TextEncoding::Unicode, path, error));
        mail::MailMessage read;
        ASSERT_TRUE(msg::ReadMsgFile(path, read, error)) << platform::Utf8FromWide(error);
        ASSERT_EQ(read.attachments.size(), 1u);
        const mail::MailAttachment& file = read.attachments[0];
        EXPECT_EQ(file.properties.GetLong(mail::pid::kAttachMethod), mail::kAttachByValue);
        EXPECT_EQ(file.embedded, nullptr);
        EXPECT_EQ(listed, L"Forwarded.msg");
        // The display name is expected to change from \"Forwarded\" to the listed name with its
        // extension, as the attachment is now a plain file.
        EXPECT_EQ(file.properties.GetText(mail::pid::kDisplayName), listed);
        EXPECT_EQ(file.properties.GetText(mail::pid::kAttachLongFileName), listed);
        // The data property has to be present in both cases. For an attachment that was not saved
        // it is an empty binary value, not a missing one.
        const mail::MailProperty* data = file.properties.Find(mail::pid::kAttachData, mail::ptype::kBinary);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->value, c.saved);
    }
}

// A message with a recipient, a file and an attached message inside it.
mail::MailMessage MessageWithInnerMessage() {
    // Builds three levels when saved as an attachment: the outer record, this message and the
    // innermost one. An attachment owns its embedded message through a unique_ptr, so messages are
    // moved into place here and not copied.
    mail::MailMessage innermost;
    innermost.properties.SetUnicode(mail::pid::kSubject, L"Innermost");
    mail::MailMessage message;
    message.properties.SetUnicode(mail::pid::kSubject, L"Inner");
    mail::MailRecipient recipient;
    recipient.properties.SetUnicode(mail::pid::kDisplayName, L"Reader");
    message.recipients.push_back(std::move(recipient));
    mail::MailAttachment file;
    file.properties.SetLong(mail::pid::kAttachMethod, mail::kAttachByValue);
    file.properties.SetUnicode(mail::pid::kAttachLongFileName, L"notes.bin");
    file.properties.SetBytes(mail::pid::kAttachData, mail::ptype::kBinary, {1, 2, 3});
    message.attachments.push_back(std::move(file));
    mail::MailAttachment attached;
    attached.properties.SetLong(mail::pid::kAttachMethod, mail::kAttachEmbeddedMessage);
    attached.embedded = std::make_unique<mail::MailMessage>(std::move(innermost));
    // The file comes before the attached message, and the test below finds them at positions 0 and
    // 1.
    message.attachments.push_back(std::move(attached));
    return message;
}

// An attached message saved as a message file is carried over whole, with the messages inside it,
// and the message file written from the record holds them all.
TEST(MessageFromRecordWithAttachedMessage, TakesTheMessageFileItWasSavedAs) {
    testsupport::TempFolder work;
    std::wstring error;
    const std::wstring saved = work.Path() + L"/Forwarded.msg";
    // The saved file is made with our own writer, so the conversion has a readable message file to
    // take the place of the record's attachment.
    ASSERT_TRUE(msg::WriteMsgFile(MessageWithInnerMessage(), msg::TextEncoding::Unicode, saved, error));
    CMessageInfo record;
    AddAttachedMessage(record, saved);
    const mail::MailMessage message = mail::MessageFromRecord(record);
    ASSERT_EQ(message.attachments.size(), 1u);
    EXPECT_EQ(message.attachments[0].properties.GetLong(mail::pid::kAttachMethod),
              mail::kAttachEmbeddedMessage);
    // An attachment that carries its message as an object has no data bytes beside it; otherwise
    // the same content would be held twice.
    EXPECT_EQ(message.attachments[0].properties.Find(mail::pid::kAttachData), nullptr);

    const std::wstring path = work.Path() + L"/outer.msg";
    ASSERT_TRUE(msg::WriteMsgFile(message, msg::TextEncoding::Unicode, path, error));
    mail::MailMessage read;
    ASSERT_TRUE(msg::ReadMsgFile(path, read, error)) << platform::Utf8FromWide(error);
    ASSERT_EQ(read.attachments.size(), 1u);
    // Points into the read message, which must stay alive and unchanged while the nested parts are
    // checked.
    const mail::MailMessage* inner = read.attachments[0].embedded.get();
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->properties.GetText(mail::pid::kSubject), L"Inner");
    ASSERT_EQ(inner->recipients.size(), 1u);
    EXPECT_EQ(inner->recipients[0].properties.GetText(mail::pid::kDisplayName), L"Reader");
    ASSERT_EQ(inner->attachments.size(), 2u);
    const mail::MailProperty* data = inner->attachments[0].properties.Find(mail::pid::kAttachData);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->value, (mail::Bytes{1, 2, 3}));
    ASSERT_NE(inner->attachments[1].embedded, nullptr);
    EXPECT_EQ(inner->attachments[1].embedded->properties.GetText(mail::pid::kSubject), L"Innermost");
}

// 8-bit texts of a record become UTF-16 in the code page the message names, else in the one its
// record was read in (the store's), which a message that names none is then given.
TEST(MessageFromRecordWithEightBitTexts, WidensThemInTheMessagesOrTheRecordsCodePage) {
    const std::wstring subject = L"\u65E5\u672C\u8A9E";  // in code page 932
    const std::wstring name = L"\u5C71\u7530";           // in code page 932
    // In the first case the record's page, 1251, is deliberately wrong for the bytes, so the texts
    // come out right only if the message's own page goes first. In the second the message names
    // none, and the record's 932 must both widen the texts and appear in the message made.
    const struct {
        const char* what;
        std::optional<std::int32_t> named;  // the message's own code page
        int recordCodePage;
        std::optional<std::int32_t> messageCodePage;  // in the message made
    } cases[] = {{"named by the message", 932, 1251, 932}, {"the record's", std::nullopt, 932, 932}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CMessageInfo record;
        record.Reset();
        const std::string bytes = platform::CodePageFromWide(subject, "CP932");
        // The size is that of the encoded bytes, not of the characters: the three characters of
        // the subject take six bytes in code page 932.
        record.m_properties->AddProperty(mail::pid::kSubject, mail::ptype::kString8,
                                         static_cast<std::uint32_t>(bytes.size()),
                                         reinterpret_cast<const std::uint8_t*>(bytes.data()), L"", L"");
        if (c.named) {
            // The number is split into bytes, lowest first: 932 is 0x03A4 and becomes A4 03 00 00.
            const std::uint8_t number[4] = {static_cast<std::uint8_t>(*c.named),
                                            static_cast<std::uint8_t>(*c.named >> 8), 0, 0};
            record.m_properties->AddProperty(mail::pid::kMessageCodePage, mail::ptype::kLong, 4, number, L"",
                                             L"");
        }
        record.m_properties->m_codePage = static_cast<std::uint64_t>(c.recordCodePage);
        // No code page is set for the recipient here. Its name is expected to be widened with the
        // page found for the message.
        auto recipient = std::make_unique<CSCRecipient>();
        const std::string recipientBytes = platform::CodePageFromWide(name, "CP932");
        recipient->m_properties->AddProperty(
            mail::pid::kDisplayName, mail::ptype::kString8, static_cast<std::uint32_t>(recipientBytes.size()),
            reinterpret_cast<const std::uint8_t*>(recipientBytes.data()), L"", L"");
        record.m_recipients->Add(std::move(recipient));

        const mail::MailMessage message = mail::MessageFromRecord(record);
        const mail::MailProperty* widened = message.properties.Find(mail::pid::kSubject);
        ASSERT_NE(widened, nullptr);
        // The stored type is checked as well as the text, to show that the value itself was
        // widened and not just converted while being read.
        EXPECT_EQ(widened->type, mail::ptype::kUnicode);
        EXPECT_EQ(message.properties.GetText(mail::pid::kSubject), subject);
        EXPECT_EQ(message.properties.GetLong(mail::pid::kMessageCodePage), c.messageCodePage);
        ASSERT_EQ(message.recipients.size(), 1u);
        EXPECT_EQ(message.recipients[0].properties.GetText(mail::pid::kDisplayName), name);
    }
}

// A value of an id or a name met before takes the earlier one's place; the others follow in the
// record's order. Names are told apart by their set and text; one whose set can't be read is left
// out.
TEST(BagFromRecord, KeepsOneValueAnIdOrNameInTheRecordsOrder) {
    const std::wstring common = L"{00062008-0000-0000-C000-000000000046}";
    const std::wstring other = L"{00020329-0000-0000-C000-000000000046}";
    // Each value is a different number, so the result shows which entry won. Value 3 replaces 1
    // under the same id. Value 7 replaces 4 and 10 replaces 5, although their ids differ, because
    // set and name agree. Values 6 and 8 have an unreadable set and drop out, while 9 stays
    // because its set differs from that of 8.
    const struct {
        std::uint16_t id;
        std::uint8_t value;
        std::wstring set;
        std::wstring name;
    } values[] = {{0x0E07, 1, L"", L""},        {0x0E17, 2, L"", L""},       {0x0E07, 3, L"", L""},
                  {0x8001, 4, common, L"Kind"}, {0x8002, 5, other, L"Kind"}, {0x8003, 6, L"?", L"Kind"},
                  {0x8004, 7, common, L"Kind"}, {0x8005, 8, L"?", L"Size"},  {0x8006, 9, common, L"Size"},
                  {0x8007, 10, other, L"Kind"}};
    CSCPropertySet record;
    for (const auto& v : values) {
        const std::uint8_t bytes[4] = {v.value, 0, 0, 0};
        record.AddProperty(v.id, mail::ptype::kLong, 4, bytes, v.set, v.name);
    }
    platform::GuidBytes commonSet{};
    platform::GuidBytes otherSet{};
    ASSERT_TRUE(platform::GuidFromText(common, commonSet) && platform::GuidFromText(other, otherSet));
    // Writes a set and name as one comparable text. Going through the parsed bytes makes the
    // result independent of how the set was spelled in the record.
    const auto named = [](const platform::GuidBytes& set, const wchar_t* name) {
        return platform::GuidText(set) + L"/" + name;
    };
    const mail::PropertyBag bag = mail::BagFromRecord(record);
    std::vector<std::pair<std::wstring, int>> made;
    for (const mail::MailProperty& property : bag.All()) {
        // A named property is identified by set and name, since its id says nothing about which
        // one it is here; others show their id in decimal. An empty value becomes -1, which
        // matches none of the expected numbers and avoids reading past its end.
        made.emplace_back(property.named ? named(property.named->propertySet, property.named->name.c_str())
                                         : std::to_wstring(property.id),
                          property.value.empty() ? -1 : property.value[0]);
    }
    // The order matters as much as the values: 7 stands where 4 was, ahead of 10, because a
    // replacement keeps the earlier place.
    const std::vector<std::pair<std::wstring, int>> expected = {{std::to_wstring(0x0E07), 3},
                                                                {std::to_wstring(0x0E17), 2},
                                                                {named(commonSet, L"Kind"), 7},
                                                                {named(otherSet, L"Kind"), 10},
                                                                {named(commonSet, L"Size"), 9}};
    EXPECT_EQ(made, expected);
}

// Checks the text form both ways with a new GUID, then the accepted spellings and the refused
// ones.
TEST(GuidText, ReadsBackWhatItWrites) {
    const platform::GuidBytes guid = platform::NewGuid();
    platform::GuidBytes read{};
    ASSERT_TRUE(platform::GuidFromText(platform::GuidText(guid), read));
    EXPECT_EQ(read, guid);
    // Braces may be left out and lower-case digits are accepted. The first group is stored lowest
    // byte first, so 00062008 becomes 08 20 06 00, which gives the two bytes checked below.
    ASSERT_TRUE(platform::GuidFromText(L"00062008-0000-0000-c000-000000000046", read));
    EXPECT_EQ(read[0], 0x08);
    EXPECT_EQ(read[2], 0x06);
    // In turn: nothing at all, a last group one digit short, a wrong separator and a letter that
    // is no hexadecimal digit.
    for (const wchar_t* bad :
         {L"", L"{00062008-0000-0000-C000-00000000004}", L"{00062008x0000-0000-C000-000000000046}",
          L"{0006200G-0000-0000-C000-000000000046}"}) {
        EXPECT_FALSE(platform::GuidFromText(bad, read)) << platform::Utf8FromWide(bad);
    }
}

}  // namespace
