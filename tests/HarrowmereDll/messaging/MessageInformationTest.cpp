#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "HarrowmereDll/HarrowmereExports.h"
#include "HarrowmereDll/OpenStoreList.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "shared/CMessageInfo.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// In this store's inbox, "Multiple attachments" has one recipient and three attachments: a
// 29-byte text file held in the attachment's heap and two pictures held in subnodes.
constexpr const char* kStore = "asposenet-Outlook-3MB.pst";
constexpr std::uint32_t kInboxNid = 0x8082;
constexpr auto kFolderItem = static_cast<platform::TreeItemHandle>(0x7101);

struct Attachment {
    const wchar_t* name;
    std::uintmax_t size;
};
const Attachment kAttachments[] = {
    {L"text file.txt", 29}, {L"Sunset.jpg", 71189}, {L"Blue hills.jpg", 28521}};

std::int64_t ModificationSeconds(const std::wstring& path) {
    struct stat info {};
    return ::stat(platform::Utf8FromWide(path).c_str(), &info) == 0 ? info.st_mtime : -1;
}

std::int64_t UnixSecondsOf(const CSCPropertySet& properties, std::uint32_t id) {
    std::uint64_t fileTime = 0;
    const CSCPropertyData* value = properties.FindProperty(id);
    if (value != nullptr) value->GetFileTime(fileTime);
    return static_cast<std::int64_t>(fileTime / 10000000ULL) - 11644473600LL;
}

class MessageInformation : public ::testing::Test {
protected:
    void TearDown() override {
        RelesePSTData(&m_info);
        CloseAllPSTFile();
    }
    // Opens a private copy of the store, lists the folder and keeps the ids of the message with
    // the subject, as its listing row carries them.
    void Open(const char* store, std::uint32_t folderNid, const std::wstring& subject) {
        ASSERT_TRUE(OpenPSTFile(testsupport::CopyFixture(store, m_copies), m_work.Path(), 0));
        CFolderContainer& folders = CurrentStore->GetFolders();
        folders.AddFolder(L"Folder", L"IPF.Note", L"", 0, folderNid, kRootFolderNid, false, true);
        folders.Pair(kFolderItem, folders.TopLevel().back().get());
        testsupport::RecordingWindow window(
            [&](const testsupport::RecordedMessage& message) -> platform::LResult {
                if (message.message != UM_PST_ITEM) return 0;
                const auto& row = *reinterpret_cast<const CSCPropertySet*>(message.lparam);
                if (row.GetString(0x0037) == subject) {
                    m_dataBid = row.m_dataBlockId;
                    m_nid = row.m_nodeId;
                    m_subnodeBid = row.m_subnodeBlockId;
                }
                return 0;
            });
        SetPSTParentGUI(window.Handle(), platform::WindowHandle::Null);
        GetAllPSTItemFromFolder(kFolderItem);
        ASSERT_NE(m_dataBid, 0u);
        GetPSTMessageInformation(m_dataBid, m_nid, m_subnodeBid, &m_info, 0);
        ASSERT_TRUE(m_info.m_properties && m_info.m_recipients && m_info.m_attachments);
    }
    void OpenMultipleAttachments() { Open(kStore, kInboxNid, L"Multiple attachments"); }
    std::size_t AttachmentCount() const {
        return m_info.m_attachments->m_attachments ? m_info.m_attachments->m_attachments->size() : 0;
    }
    CSCAttachment& AttachmentAt(std::size_t i) { return *(*m_info.m_attachments->m_attachments)[i]; }

    testsupport::TempFolder m_copies;
    testsupport::TempFolder m_work;
    std::uint64_t m_dataBid = 0;
    std::uint32_t m_nid = 0;
    std::uint64_t m_subnodeBid = 0;
    CMessageInfo m_info;
};

TEST_F(MessageInformation, FillsPropertiesRecipientsAndAttachmentsInSubnodeOrder) {
    OpenMultipleAttachments();
    EXPECT_EQ(m_info.m_properties->GetString(0x0037), L"Multiple attachments");
    ASSERT_TRUE(m_info.m_recipients->m_recipients);
    ASSERT_EQ(m_info.m_recipients->m_recipients->size(), 1u);
    EXPECT_EQ((*m_info.m_recipients->m_recipients)[0]->m_properties->GetString(0x3003),
              L"saqib.razzaq@xp.local");
    ASSERT_EQ(AttachmentCount(), std::size(kAttachments));
    for (std::size_t i = 0; i < std::size(kAttachments); ++i) {
        EXPECT_EQ(AttachmentAt(i).m_properties->GetAttachmentFileName(), kAttachments[i].name);
        EXPECT_EQ(AttachmentAt(i).m_subnodeId & 0x1F, 0x05u);
    }
}

TEST_F(MessageInformation, EachRequestEmptiesTheWorkFolderFirst) {
    OpenMultipleAttachments();
    const std::wstring openItem = GetPSTTempFolderPath() + L"/OpenItem";
    ASSERT_TRUE(platform::CreateDirectoryLevel(openItem));
    GetPSTMessageInformation(m_dataBid, m_nid, m_subnodeBid, &m_info, 0);
    EXPECT_FALSE(platform::PathExists(openItem));
    EXPECT_TRUE(platform::IsDirectory(GetPSTTempFolderPath()));
}

TEST_F(MessageInformation, SavesEachAttachmentUnderAUniqueName) {
    OpenMultipleAttachments();
    testsupport::TempFolder target;
    ASSERT_EQ(SaveAllPSTAttachments(&m_info, target.Path()), 3);
    for (std::size_t i = 0; i < std::size(kAttachments); ++i) {
        CSCAttachment& attachment = AttachmentAt(i);
        attachment.m_keepFile = 1;
        EXPECT_EQ(attachment.m_savedFilePath, target.Path() + L"/" + kAttachments[i].name);
        EXPECT_EQ(fs::file_size(platform::Utf8FromWide(attachment.m_savedFilePath)), kAttachments[i].size);
    }
    // Never over an existing file; the preview takes pictures only.
    EXPECT_EQ(SavePSTAttachment(target.Path(), &AttachmentAt(1)), target.Path() + L"/Sunset1.jpg");
    EXPECT_EQ(SavePSTAttachmentForPriview(target.Path(), &AttachmentAt(0)), L"");
    EXPECT_EQ(SavePSTAttachmentForPriview(target.Path(), &AttachmentAt(2)),
              target.Path() + L"/Blue hills1.jpg");
    // Released records with the keep-file flag leave their files.
    RelesePSTData(&m_info);
    EXPECT_TRUE(platform::PathExists(target.Path() + L"/Sunset.jpg"));
}

// Files saved one after another into one folder are made without looking the folder or the name
// up first: a link put at a name is still never followed nor written over, and a folder removed
// in between is made again.
TEST_F(MessageInformation, FilesSavedIntoTheSameFolderPassLinksByAndRemakeTheFolderWhenRemoved) {
    OpenMultipleAttachments();
    for (std::size_t i = 0; i < std::size(kAttachments); ++i) AttachmentAt(i).m_keepFile = 1;
    testsupport::TempFolder target;
    const std::wstring folder = target.Path() + L"/out";
    ASSERT_EQ(SavePSTAttachment(folder, &AttachmentAt(1)), folder + L"/Sunset.jpg");

    const fs::path outside = fs::path(target.NativePath()) / "outside.txt";
    fs::create_symlink(outside, fs::path(platform::Utf8FromWide(folder)) / "text file.txt");
    EXPECT_EQ(SavePSTAttachment(folder, &AttachmentAt(0)), folder + L"/text file1.txt");
    EXPECT_FALSE(fs::exists(outside));

    fs::remove_all(platform::Utf8FromWide(folder));
    const std::wstring remade = SavePSTAttachment(folder, &AttachmentAt(2));
    EXPECT_EQ(remade, folder + L"/Blue hills.jpg");
    EXPECT_EQ(fs::file_size(platform::Utf8FromWide(remade)), kAttachments[2].size);
}

TEST_F(MessageInformation, SubnodeDataGetsTheAttachmentTimesAndInlineDataOnlyWhenAsked) {
    // attach.png is held in a subnode and has both times; image001.png is inline without them.
    Open("rubymsg-attachAndInline.pst", 0x8022, L"Attach and inline");
    ASSERT_EQ(AttachmentCount(), 2u);
    testsupport::TempFolder target;
    const std::wstring subnodeFile = SavePSTAttachment(target.Path(), &AttachmentAt(0));
    EXPECT_EQ(ModificationSeconds(subnodeFile), UnixSecondsOf(*AttachmentAt(0).m_properties, 0x3008));

    // green.png is inline with both times: they are applied only by SetPSTAttachmentDataTime.
    // The embedded message beside it writes no file: its data is no byte stream.
    RelesePSTData(&m_info);
    CloseAllPSTFile();
    Open("rubymsg-msgInMsg.pst", 0x8022, L"I have attachments!");
    ASSERT_EQ(AttachmentCount(), 2u);
    CSCAttachment& embedded = AttachmentAt(0);
    CSCAttachment& picture = AttachmentAt(1);
    EXPECT_EQ(SavePSTAttachment(target.Path(), &embedded), L"");
    picture.m_savedFilePath = SavePSTAttachment(target.Path(), &picture);
    picture.m_keepFile = 1;
    const std::int64_t modified = UnixSecondsOf(*picture.m_properties, 0x3008);
    EXPECT_NE(ModificationSeconds(picture.m_savedFilePath), modified);
    SetPSTAttachmentDataTime(&picture);
    EXPECT_EQ(ModificationSeconds(picture.m_savedFilePath), modified);
    EXPECT_EQ(std::distance(fs::directory_iterator(target.NativePath()), fs::directory_iterator()), 2);
}

// A save that the system cuts short (here a file size limit, as a full disk would) leaves no
// file, gives no path and says why in the error text and in the attachment's record; data held
// in the attachment's heap as well as data held in a subnode.
TEST_F(MessageInformation, AnAttachmentThatCanNotBeWrittenWholeLeavesNoFileAndSaysWhy) {
    OpenMultipleAttachments();
    testsupport::TempFolder target;
    int saved = 0;
    {
        const testsupport::FileSizeLimit limit(16);  // below all three
        saved = SaveAllPSTAttachments(&m_info, target.Path());
    }
    EXPECT_EQ(saved, 0);
    for (std::size_t i = 0; i < std::size(kAttachments); ++i) {
        const CSCAttachment& attachment = AttachmentAt(i);
        EXPECT_EQ(attachment.m_savedFilePath, L"");
        const std::string text = platform::Utf8FromWide(attachment.m_text1);
        EXPECT_NE(text.find(platform::Utf8FromWide(kAttachments[i].name)), std::string::npos) << text;
        EXPECT_NE(text.find("File too large"), std::string::npos) << text;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(target.NativePath()), fs::directory_iterator()), 0);
    EXPECT_NE(GetPSTErrorMessage().find(L"File too large"), std::wstring::npos);
    // With room again, the same records save whole and say nothing.
    EXPECT_EQ(SaveAllPSTAttachments(&m_info, target.Path()), 3);
    for (std::size_t i = 0; i < std::size(kAttachments); ++i) EXPECT_EQ(AttachmentAt(i).m_text1, L"");
}

// A value held in a subnode that its work file can't take whole is not in the record, and the
// record says why: a message re-created from it would lack the value.
TEST_F(MessageInformation, AValueTheWorkFolderCanNotTakeWholeIsNamedInTheRecord) {
    OpenMultipleAttachments();
    EXPECT_EQ(m_info.m_text1, L"");
    {
        const testsupport::FileSizeLimit limit(16);
        GetPSTMessageInformation(m_dataBid, m_nid, m_subnodeBid, &m_info, 0);
    }
    const std::string text = platform::Utf8FromWide(m_info.m_text1);
    EXPECT_NE(text.find("could not be read whole: File too large"), std::string::npos) << text;
    GetPSTMessageInformation(m_dataBid, m_nid, m_subnodeBid, &m_info, 0);
    EXPECT_EQ(m_info.m_text1, L"");
}

// Attachment data of 1 to 8 bytes held in the attachment's heap is data, not a subnode id; only a
// value the property reader marked as a subnode reference is followed.
TEST_F(MessageInformation, ShortInlineDataIsSavedAsItStands) {
    ASSERT_TRUE(OpenPSTFile(testsupport::CopyFixture(kStore, m_copies), m_work.Path(), 0));
    testsupport::TempFolder target;
    const std::uint8_t lookalike[4] = {0x25, 0x80, 0x00, 0x00};  // reads as an attachment object's id
    for (std::uint32_t length = 1; length <= 4; length += 3) {
        CSCAttachment attachment;
        attachment.m_properties->SetStringProperty(0x3707, L"tiny.bin");
        attachment.m_properties->AddProperty(0x3701, 0x0102, length, lookalike, L"", L"");
        const std::wstring path = SavePSTAttachment(target.Path(), &attachment);
        ASSERT_FALSE(path.empty());
        const auto bytes = testsupport::ReadFileBytes(path);
        EXPECT_EQ(bytes, std::vector<std::uint8_t>(lookalike, lookalike + length));
    }
    CSCAttachment marked;
    marked.m_properties->SetStringProperty(0x3707, L"missing.bin");
    marked.m_properties->AddProperty(0x3701, 0x0102, 4, lookalike, L"", L"");
    marked.m_properties->FindProperty(0x3701)->m_reserved = CSCPropertyData::kSubnodeReference;
    EXPECT_EQ(SavePSTAttachment(target.Path(), &marked), L"");
}

// A name that would show the other way round ("\u202Egpj.exe" as "exe.jpg") is saved with its
// direction controls made "_", in the name and in the extension.
TEST_F(MessageInformation, DirectionControlsInAttachmentNamesBecomeUnderscores) {
    ASSERT_TRUE(OpenPSTFile(testsupport::CopyFixture(kStore, m_copies), m_work.Path(), 0));
    testsupport::TempFolder target;
    const std::uint8_t data[1] = {'x'};
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"\u202Egpj.exe", L"_gpj.exe"},
        {L"photo.\u2066exe", L"photo._exe"},
        {L"\u200F\u202E", L"__"},
    };
    for (const auto& [name, saved] : cases) {
        CSCAttachment attachment;
        attachment.m_properties->SetStringProperty(0x3707, name);
        attachment.m_properties->AddProperty(0x3701, 0x0102, 1, data, L"", L"");
        EXPECT_EQ(SavePSTAttachment(target.Path(), &attachment), target.Path() + L"/" + saved)
            << platform::Utf8FromWide(name);
    }
}

}  // namespace
