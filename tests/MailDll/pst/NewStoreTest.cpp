// Stores with a folder tree and messages read from message files (plain text, HTML, with
// attachments, with attached messages, with many recipients), written Unicode and ANSI: our checker finds
// nothing, our walker lists the folders and per folder the messages with the subjects, senders, recipient and
// attachment names of the files, and other readers export them with the attachments' bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "HarrowmereDll/ltp/PropertyContext.h"
#include "MailDll/msg/MsgReader.h"
#include "MailDll/pst/StoreWriter.h"
#include "bench/pstcheck/NodeData.h"
#include "bench/pstcheck/PstChecker.h"
#include "bench/pstcheck/StoreImage.h"
#include "platform/Text.h"
#include "tests/bench/WalkRun.h"
#include "tests/support/TestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Variant {
    pst::StoreKind kind;
    pst::BlockEncoding encoding;
    const char* name;
};
constexpr Variant kVariants[] = {
    {pst::StoreKind::Unicode, pst::BlockEncoding::Permute, "unicode"},
    {pst::StoreKind::Ansi, pst::BlockEncoding::None, "ansi"},
};

// The folder tree below the top of the personal folders and the message files in each folder.
struct FolderCase {
    const char* path;  // as the walker prints it
    int parent;        // index into the table; -1: the top of the personal folders
    const wchar_t* name;
    std::vector<const char*> files;
    // Recipients each message keeps (0: all): 90 rows fill one block of a row matrix held in a
    // subnode of the recipient table.
    std::size_t recipientLimit = 0;
};
const std::vector<FolderCase>& Folders() {
    static const std::vector<FolderCase> folders{
        {"Personal Folders/Inbox", -1, L"Inbox", {"msgperl-plain_unsent.msg", "msgperl-html_unsent.msg"}},
        {"Personal Folders/Inbox/Projects",
         0,
         L"Projects",
         {"msgperl-plain_jpeg_attached.msg", "poi-attachment_test_msg.msg"}},
        {"Personal Folders/Inbox/Projects/Archive",
         1,
         L"Archive",
         {"poi-lots-of-recipients.msg", "poi-58214_with_attachment.msg", "poi-attachment_msg_pdf.msg"}},
        {"Personal Folders/Empty", -1, L"Empty", {}},
        {"Personal Folders/Crowd", -1, L"Crowd", {"poi-lots-of-recipients.msg"}, 90},
    };
    return folders;
}

mail::MailMessage ReadMessage(const char* file) {
    mail::MailMessage message;
    std::wstring error;
    const std::wstring path = testsupport::FixturePath(std::string("items/") + file);
    EXPECT_TRUE(msg::ReadMsgFile(path, message, error)) << file << ": " << platform::Utf8FromWide(error);
    return message;
}

// The message of a case's file as the case stores it.
mail::MailMessage CaseMessage(const FolderCase& f, const char* file) {
    mail::MailMessage message = ReadMessage(file);
    if (f.recipientLimit != 0 && message.recipients.size() > f.recipientLimit)
        message.recipients.resize(f.recipientLimit);
    return message;
}

// Text as the store of the kind keeps it: "?" for characters past Latin-1 in an ANSI store.
std::string AsStored(std::wstring text, pst::StoreKind kind) {
    if (kind == pst::StoreKind::Ansi)
        for (auto& ch : text)
            if (static_cast<std::uint32_t>(ch) > 0xFF) ch = L'?';
    return platform::Utf8FromWide(text);
}

// The name the walker shows: the display name, else the long file name, else the short one.
std::wstring AttachmentName(const mail::MailAttachment& attachment) {
    for (const std::uint16_t id :
         {mail::pid::kDisplayName, mail::pid::kAttachLongFileName, mail::pid::kAttachFileName}) {
        const std::wstring name = attachment.properties.GetText(id);
        if (!name.empty()) return name;
    }
    return {};
}

std::wstring WriteStore(const testsupport::TempFolder& folder, const Variant& variant) {
    const std::wstring path = folder.Path() + L"/filled.pst";
    std::string error;
    auto writer = pst::StoreWriter::Create(path, {variant.kind, variant.encoding, L"Filled", {}, {}}, error);
    EXPECT_TRUE(writer) << error;
    if (!writer) return path;
    std::vector<std::uint32_t> nids;
    for (const auto& f : Folders()) {
        const std::uint32_t parent =
            f.parent < 0 ? writer->RootFolder() : nids[static_cast<std::size_t>(f.parent)];
        nids.push_back(writer->AddFolder(parent, f.name, L"IPF.Note"));
        for (const char* file : f.files) {
            EXPECT_TRUE(writer->AddMessage(nids.back(), CaseMessage(f, file), error))
                << file << ": " << error;
        }
    }
    EXPECT_TRUE(writer->Close(error)) << error;
    return path;
}

TEST(NewStore, WrittenStoresPassTheChecker) {
    for (const Variant& variant : kVariants) {
        SCOPED_TRACE(variant.name);
        testsupport::TempFolder folder;
        const pstcheck::Report report = pstcheck::CheckStore(WriteStore(folder, variant));
        EXPECT_TRUE(report.opened);
        for (const auto& finding : report.findings) ADD_FAILURE() << finding.where << ": " << finding.what;
    }
}

TEST(NewStore, WalkerListsTheFoldersAndMessagesOfTheFiles) {
    for (const Variant& variant : kVariants) {
        SCOPED_TRACE(variant.name);
        testsupport::TempFolder folder;
        const auto walked = walkrun::RunWalker({platform::Utf8FromWide(WriteStore(folder, variant))});
        ASSERT_EQ(walked.exitStatus, 0) << walked.output;
        for (const auto& f : Folders()) {
            SCOPED_TRACE(f.path);
            const auto found = walked.folders.find(f.path);
            ASSERT_NE(found, walked.folders.end()) << walked.output;
            EXPECT_EQ(found->second.contentCount, f.files.size());
            EXPECT_EQ(found->second.rowsListed, f.files.size());
            ASSERT_EQ(found->second.messages.size(), f.files.size());
            for (std::size_t i = 0; i < f.files.size(); ++i) {
                SCOPED_TRACE(f.files[i]);
                const mail::MailMessage message = CaseMessage(f, f.files[i]);
                const auto& listed = found->second.messages[i];
                EXPECT_EQ(listed.subject,
                          AsStored(message.properties.GetText(mail::pid::kSubject), variant.kind));
                std::wstring sender = message.properties.GetText(mail::pid::kSenderName);
                if (sender.empty()) sender = message.properties.GetText(mail::pid::kSentRepresentingName);
                EXPECT_EQ(listed.sender, AsStored(sender, variant.kind));
                EXPECT_EQ(listed.recipients, message.recipients.size());
                std::vector<std::string> names;
                for (const auto& attachment : message.attachments)
                    // The walker names an attached message's file with the ".msg" it saves it as.
                    names.push_back(AsStored(
                        AttachmentName(attachment) + (attachment.embedded ? L".msg" : L""), variant.kind));
                EXPECT_EQ(listed.attachmentNames, names);
            }
        }
    }
}

// Our reader gives back every recipient's name, also of a recipient table whose rows lie in one
// block of a subnode: the message saved through it as a message file has the recipients stored.
TEST(NewStore, ReaderGivesBackTheRecipients) {
    for (const Variant& variant : kVariants) {
        SCOPED_TRACE(variant.name);
        testsupport::TempFolder folder;
        const std::string store = platform::Utf8FromWide(WriteStore(folder, variant));
        const std::string saved = folder.NativePath() + "/saved";
        const auto walked = walkrun::RunWalker({"--save-as", "0", saved, store});
        ASSERT_EQ(walked.exitStatus, 0) << walked.output;
        for (const auto& f : Folders()) {
            for (std::size_t i = 0; i < f.files.size(); ++i) {
                SCOPED_TRACE(std::string(f.path) + " " + f.files[i]);
                char number[24];
                std::snprintf(number, sizeof number, "%05zu", i + 1);
                mail::MailMessage read;
                std::wstring error;
                ASSERT_TRUE(msg::ReadMsgFile(
                    platform::WideFromUtf8(saved + "/" + f.path + "/" + number + ".msg"), read, error))
                    << platform::Utf8FromWide(error);
                const mail::MailMessage stored = CaseMessage(f, f.files[i]);
                ASSERT_EQ(read.recipients.size(), stored.recipients.size());
                for (std::size_t r = 0; r < stored.recipients.size(); ++r)
                    EXPECT_EQ(AsStored(read.recipients[r].properties.GetText(mail::pid::kDisplayName),
                                       variant.kind),
                              AsStored(stored.recipients[r].properties.GetText(mail::pid::kDisplayName),
                                       variant.kind));
            }
        }
    }
}

// The bytes of every file below the folder.
std::set<Bytes> FileContents(const std::filesystem::path& folder) {
    std::set<Bytes> contents;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
        if (entry.is_regular_file()) contents.insert(testsupport::ReadFileBytes(entry.path().wstring()));
    return contents;
}

// Entries of the folder whose names the predicate accepts; 0 when the folder does not exist.
template <typename Accept>
std::size_t CountEntries(const std::filesystem::path& folder, Accept accept) {
    std::size_t count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (accept(entry.path().filename().string())) ++count;
    return count;
}

// Other readers, run as black boxes, export every folder's messages and the attachments' bytes.
TEST(NewStore, OtherReadersExportTheMessagesAndAttachments) {
    const struct {
        const char* tool;
        const char* arguments;  // before the output folder and the store
        const char* exported;   // appended to the output folder: where the folder tree starts
        bool (*isMessage)(const std::string& name);
    } tools[] = {
        // One file per message named by its number, its attachments beside it as "<number>-<name>".
        {"/usr/bin/readpst", "-q -S -o", "/Filled/",
         [](const std::string& name) { return name.find_first_not_of("0123456789") == std::string::npos; }},
        // One folder per message, its attachments in a folder below it.
        {"/usr/bin/pffexport", "-q -t", ".export/Top of Personal Folders/",
         [](const std::string& name) { return name.rfind("Message", 0) == 0; }},
    };
    for (const auto& tool : tools) {
        if (std::system((std::string("test -x ") + tool.tool).c_str()) != 0) {
            std::printf("skipped: %s is not installed\n", tool.tool);
            continue;
        }
        for (const Variant& variant : kVariants) {
            SCOPED_TRACE(std::string(tool.tool) + " " + variant.name);
            testsupport::TempFolder folder;
            const std::string store = platform::Utf8FromWide(WriteStore(folder, variant));
            // One reader was seen to write a wrong range in a large attachment in about one run in
            // thirty on the very same file, more often on a busy machine, so a run with such
            // findings is repeated, twice at most.
            std::vector<std::string> findings;
            for (int run = 0; run < 3 && (run == 0 || !findings.empty()); ++run) {
                findings.clear();
                const std::string out = folder.NativePath() + "/out" + std::to_string(run);
                ASSERT_EQ(std::system(("mkdir '" + out + "'").c_str()), 0);
                const std::string command = std::string(tool.tool) + " " + tool.arguments + " '" + out +
                                            "' '" + store + "' >/dev/null 2>&1";
                ASSERT_EQ(std::system(command.c_str()), 0) << command;
                const std::string root = out + tool.exported;
                const std::set<Bytes> files = FileContents(root);
                for (const auto& f : Folders()) {
                    const std::string path =
                        std::string(f.path).substr(std::string("Personal Folders/").size());
                    const std::size_t messages = CountEntries(root + path, tool.isMessage);
                    if (messages != f.files.size())
                        findings.push_back(path + ": " + std::to_string(messages) + " messages");
                    for (const char* file : f.files)
                        for (const auto& attachment : ReadMessage(file).attachments) {
                            if (attachment.embedded) continue;  // exported as a message of its own kind
                            const auto* data = attachment.properties.Find(mail::pid::kAttachData);
                            if (!data || !files.count(data->value))
                                findings.push_back(std::string(file) + ": attachment bytes not exported");
                        }
                }
            }
            for (const auto& finding : findings) ADD_FAILURE() << finding;
        }
    }
}

// Folders and messages go only below the top of the personal folders: not into the root folder,
// the search root, a search folder or a node that is no folder.
TEST(NewStore, RejectsFoldersOutsideThePersonalFolders) {
    testsupport::TempFolder folder;
    std::string error;
    auto writer = pst::StoreWriter::Create(folder.Path() + L"/outside.pst", {}, error);
    ASSERT_TRUE(writer) << error;
    for (const std::uint32_t nid : {0x122u, 0x8042u, 0x2223u, 0x8082u, 0x21u, 0x12345u}) {
        SCOPED_TRACE(nid);
        EXPECT_THROW(writer->AddFolder(nid, L"x", L"IPF.Note"), std::runtime_error);
        EXPECT_FALSE(writer->AddMessage(nid, mail::MailMessage{}, error));
        EXPECT_FALSE(error.empty());
    }
}

// The properties of a node's property context, read back with the checker's walk and our reader.
std::map<std::uint16_t, Bytes> PropertiesOf(const std::wstring& path, std::uint32_t nid) {
    pstcheck::Report report;
    pstcheck::StoreImage image;
    image.report = &report;
    image.bytes = testsupport::ReadFileBytes(path);
    pstcheck::CheckHeader(image);
    pstcheck::CheckBTrees(image);
    pstcheck::CheckBlocks(image);
    const pstcheck::NodeReader reader(image);
    const auto blocks = reader.Blocks(nid);
    const CHeapOnNode heap(blocks);
    std::vector<PcRecord> records;
    std::map<std::uint16_t, Bytes> properties;
    if (!heap.IsValid() || !propertycontext::ReadRecords(heap, false, records)) return properties;
    for (const auto& record : records) {
        const auto value = propertycontext::LocateValue(heap, record);
        properties[record.id] = Bytes(value.bytes.begin(), value.bytes.end());
    }
    return properties;
}

// A folder counts its messages and, among them, those without the read flag (a message without
// flags is stored as read).
TEST(NewStore, FolderCountsItsUnreadMessages) {
    testsupport::TempFolder folder;
    const std::wstring path = folder.Path() + L"/counts.pst";
    std::string error;
    auto writer = pst::StoreWriter::Create(
        path, {pst::StoreKind::Ansi, pst::BlockEncoding::Permute, L"Counts", {}, {}}, error);
    ASSERT_TRUE(writer) << error;
    const std::uint32_t target = writer->AddFolder(writer->RootFolder(), L"Counted", L"IPF.Note");
    const std::optional<std::int32_t> flags[] = {std::nullopt, 0x0, 0x1, 0x10};
    for (const auto& flag : flags) {
        mail::MailMessage message;
        if (flag) message.properties.SetLong(mail::pid::kMessageFlags, *flag);
        ASSERT_TRUE(writer->AddMessage(target, message, error)) << error;
    }
    ASSERT_TRUE(writer->Close(error)) << error;
    auto properties = PropertiesOf(path, target);
    EXPECT_EQ(properties[0x3602], (Bytes{4, 0, 0, 0}));
    EXPECT_EQ(properties[0x3603], (Bytes{2, 0, 0, 0}));
}

// Named properties get ids from the name-to-id map: a name two messages share is entered once and
// both messages hold their values under its id; a number and a name are told apart.
TEST(NewStore, NamedPropertiesShareOneIdPerName) {
    constexpr mail::GuidBytes kSet = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const mail::NamedPropertyKey byNumber{kSet, false, 0x1234, L""};
    const mail::NamedPropertyKey byName{mail::kPsPublicStrings, true, 0, L"x-test-name"};
    testsupport::TempFolder folder;
    const std::wstring path = folder.Path() + L"/named.pst";
    std::string error;
    auto writer = pst::StoreWriter::Create(
        path, {pst::StoreKind::Unicode, pst::BlockEncoding::None, L"Named", {}, {}}, error);
    ASSERT_TRUE(writer) << error;
    const std::uint32_t target = writer->AddFolder(writer->RootFolder(), L"Named", L"IPF.Note");
    const std::int32_t numbers[] = {7, 9};
    for (const std::int32_t number : numbers) {
        mail::MailMessage message;
        message.properties.SetUnicode(mail::pid::kSubject, L"named");
        message.properties.Set(
            {0, mail::ptype::kLong, byNumber, Bytes{static_cast<std::uint8_t>(number), 0, 0, 0}, {}});
        message.properties.Set({0, mail::ptype::kUnicode, byName, Bytes{'v', 0}, {}});
        ASSERT_TRUE(writer->AddMessage(target, message, error)) << error;
    }
    ASSERT_TRUE(writer->Close(error)) << error;
    EXPECT_TRUE(pstcheck::CheckStore(path).findings.empty());

    // The entry stream: 8-byte records whose last two bytes are the position (id 0x8000 + it).
    const Bytes entries = PropertiesOf(path, 0x61)[0x0003];
    std::map<std::uint16_t, std::pair<std::uint32_t, std::uint16_t>> entryById;  // first field, kind field
    for (std::size_t at = 0; at + 8 <= entries.size(); at += 8)
        entryById[static_cast<std::uint16_t>(0x8000 + (entries[at + 6] | entries[at + 7] << 8))] = {
            static_cast<std::uint32_t>(entries[at] | entries[at + 1] << 8 | entries[at + 2] << 16 |
                                       entries[at + 3] << 24),
            static_cast<std::uint16_t>(entries[at + 4] | entries[at + 5] << 8)};
    // Message node indexes count up from 0x10001, as the mail client gives them out.
    const std::uint32_t messageNids[] = {0x200024, 0x200044};
    std::set<std::uint16_t> numberIds, nameIds;
    for (std::size_t i = 0; i < 2; ++i) {
        for (const auto& [id, value] : PropertiesOf(path, messageNids[i])) {
            if (id < 0x8000) continue;
            const auto entry = entryById.find(id);
            ASSERT_NE(entry, entryById.end()) << std::hex << id;
            if ((entry->second.second & 1) == 0 && entry->second.first == 0x1234) {
                numberIds.insert(id);
                EXPECT_EQ(value, (Bytes{static_cast<std::uint8_t>(numbers[i]), 0, 0, 0}));
            } else if (entry->second.second == (2 << 1 | 1)) {
                nameIds.insert(id);
                EXPECT_EQ(value, (Bytes{'v', 0}));
            }
        }
    }
    EXPECT_EQ(numberIds.size(), 1u);
    EXPECT_EQ(nameIds.size(), 1u);
    EXPECT_NE(numberIds, nameIds);
    // The empty store's map with exactly these two names added.
    const std::wstring empty = folder.Path() + L"/empty.pst";
    ASSERT_TRUE(pst::WriteEmptyStore(empty, {}, error)) << error;
    EXPECT_EQ(entries.size(), PropertiesOf(empty, 0x61)[0x0003].size() + 2 * 8);
}

}  // namespace
