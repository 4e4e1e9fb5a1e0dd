// The binder of the store-parser library: without a library, with the built library short of one
// export, with the built library on a small store, and the message files it writes for embedded
// messages through the mail-store binder.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/model/MailStoreLibrary.h"
#include "app/model/ParserLibrary.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "shared/CMessageInfo.h"
#include "shared/ParserProtocol.h"
#include "shared/PropertyIds.h"
#include "tests/support/RecordingTree.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::WindowHandle;
using testsupport::RecordedMessage;
using testsupport::RecordingWindow;
using testsupport::TempFolder;

std::vector<std::wstring> g_reported;
void Report(const std::wstring& text) { g_reported.push_back(text); }

const std::wstring kVerify =
    L"(Please verify \"QuintaroTarnwickDll.dll\" in program file or reinstall the software)";

// A folder holding a link under the library's file name to the given built library.
std::wstring LinkedLibraryFolder(const TempFolder& folder, const char* library, const char* fileName) {
    const std::string link = folder.NativePath() + "/" + fileName;
    EXPECT_EQ(::symlink(library, link.c_str()), 0);
    return folder.Path();
}

// The ids of a listed row, read inside its send (the row is gone afterwards).
struct RowIds {
    std::uint64_t dataBlockId = 0;
    std::uint32_t nodeId = 0;
    std::uint64_t subnodeBlockId = 0;
    bool recovered = false;
};

std::size_t KeepAlivesIn(const RecordingWindow& window) {
    std::size_t count = 0;
    for (const RecordedMessage& message : window.Messages())
        count +=
            message.message == UM_PST_ITEM && message.wparam == PST_ITEM_KEEP_ALIVE && message.lparam == 0;
    return count;
}

// The built parser library whose message files are written through the built mail-store
// library's session, both linked from one folder.
struct BuiltLibraries {
    BuiltLibraries() {
        std::wstring error;
        EXPECT_TRUE(mailStore.OpenPSTSession(&error)) << platform::Utf8FromWide(error);
        library.SetMailStoreLibrary(&mailStore);
    }
    ~BuiltLibraries() { mailStore.ClosePSTSession(); }
    BuiltLibraries(const BuiltLibraries&) = delete;
    BuiltLibraries& operator=(const BuiltLibraries&) = delete;

    TempFolder folder;
    CMailStoreLibrary mailStore{
        LinkedLibraryFolder(folder, QUINTARO_MAIL_LIBRARY_PATH, "libQuintaroMailDll.so")};
    CParserLibrary library{
        LinkedLibraryFolder(folder, QUINTARO_PARSER_LIBRARY_PATH, "libQuintaroTarnwickDll.so")};
};

// Fills the folder tree of the open store and lists the folder at the path of tree texts below
// the store, as the main program does; the ids of its rows.
std::vector<RowIds> ListFolder(CParserLibrary& library, const std::vector<std::wstring>& path,
                               WindowHandle progress) {
    std::vector<RowIds> rows;
    RecordingWindow items([&](const RecordedMessage& message) -> platform::LResult {
        if (message.message == UM_PST_ITEM && message.wparam == PST_ITEM_RECORD && message.lparam != 0) {
            const auto& row = *reinterpret_cast<const CSCPropertySet*>(message.lparam);
            rows.push_back({row.m_dataBlockId, row.m_nodeId, row.m_subnodeBlockId, row.m_recovered});
        }
        return 0;
    });
    testsupport::RecordingTree tree;
    platform::TreeItemHandle folder = tree.AddRoot(L"store");
    library.SetPSTParentGUI(items.Handle(), progress);
    library.FillAllPstFolderInTree(tree.Handle(), folder, WindowHandle::Null, WindowHandle::Null);
    for (const std::wstring& text : path) folder = tree.Find(folder, text);
    library.GetAllPSTItemFromFolder(folder);
    return rows;
}

TEST(ParserLibrary, WithoutTheLibraryEveryOperationGivesItsEmptyAnswer) {
    TempFolder empty;
    g_reported.clear();
    SetLoadFailureReporter(&Report);
    RecordingWindow progress;
    {
        CParserLibrary library(empty.Path());
        SetLoadFailureReporter(nullptr);
        EXPECT_FALSE(library.IsLoaded());
        ASSERT_EQ(g_reported.size(), 1u);
        // The loader's reason names the file; the text a failed open shows is the whole of it.
        EXPECT_NE(g_reported[0].find(L"libQuintaroTarnwickDll.so"), std::wstring::npos);
        EXPECT_TRUE(g_reported[0].ends_with(L" " + kVerify));
        EXPECT_FALSE(
            library.OpenPSTFile(testsupport::FixturePath("asposenet-Test.pst"), empty.Path(), false));
        EXPECT_EQ(library.GetPSTErrorMessage(), g_reported[0]);

        std::wstring extension = L"as it was";
        EXPECT_EQ(library.GetPSTItemTypeFlag(SAVE_FORMAT_EML, &extension), -1);
        EXPECT_EQ(extension, L"as it was");
        EXPECT_TRUE(library.GetPSTTempFolderName().empty());

        CMessageInfo record;
        record.Reset();
        record.m_attachments->m_attachments->push_back(std::make_unique<CSCAttachment>());
        CSCAttachment& attachment = *record.m_attachments->m_attachments->back();
        EXPECT_EQ(library.SaveAllPSTAttachments(&record, empty.Path()), 0);
        EXPECT_TRUE(library.SavePSTAttachment(empty.Path(), &attachment).empty());
        EXPECT_EQ(attachment.m_keepFile, 0);  // an unloaded library leaves the attachment alone

        // The progress window is remembered all the same and reached by the keep-alive notice.
        library.SetPSTParentGUI(WindowHandle::Null, progress.Handle());
        library.SendKeepAlive();
        EXPECT_EQ(KeepAlivesIn(progress), 1u);
    }
    EXPECT_EQ(CParserLibrary::LoadFailureText(L""),
              L"Failed to load \"QuintaroTarnwickDll.dll\" because the specified file could not be found. " +
                  kVerify);
}

TEST(ParserLibrary, AMissingExportAnswersEmptyWhileTheOthersWork) {
    TempFolder folder;
    TempFolder work;
    CParserLibrary library(
        LinkedLibraryFolder(folder, QUINTARO_PARTIAL_PARSER_LIBRARY_PATH, "libQuintaroTarnwickDll.so"));
    ASSERT_TRUE(library.IsLoaded());
    EXPECT_FALSE(library.OpenPSTFile(folder.Path() + L"/none.pst", work.Path(), false));
    EXPECT_EQ(library.GetPSTErrorMessage(), L"No such file or directory");  // the library's own text

    ASSERT_TRUE(
        library.OpenPSTFile(testsupport::CopyFixture("asposenet-Test.pst", folder), work.Path(), false));
    std::wstring extension = L"as it was";
    EXPECT_EQ(library.GetPSTItemTypeFlag(SAVE_FORMAT_EML, &extension), -1);  // the one export left out
    EXPECT_EQ(extension, L"as it was");
    EXPECT_FALSE(library.GetPSTTempFolderPath().empty());
    library.CloseAllPSTFile();
}

// Opens a copy of a store with one message of four attachments through the built library,
// fills the folder tree and lists the inbox as the main program does, and saves the attachments.
TEST(ParserLibrary, SavesTheAttachmentsOfAListedMessage) {
    TempFolder folder;
    TempFolder work;
    TempFolder saved;
    CParserLibrary library(
        LinkedLibraryFolder(folder, QUINTARO_PARSER_LIBRARY_PATH, "libQuintaroTarnwickDll.so"));
    ASSERT_TRUE(library.IsLoaded());
    const std::wstring store = testsupport::CopyFixture("asposenet-Test.pst", folder);
    ASSERT_TRUE(library.OpenPSTFile(store, work.Path(), false))
        << platform::Utf8FromWide(library.GetPSTErrorMessage());
    {
        // Declared after the library: their threads are joined before it is unloaded.
        std::vector<RowIds> rows;
        RecordingWindow items([&](const RecordedMessage& message) -> platform::LResult {
            if (message.message == UM_PST_ITEM && message.wparam == PST_ITEM_RECORD && message.lparam != 0) {
                const auto& row = *reinterpret_cast<const CSCPropertySet*>(message.lparam);
                rows.push_back({row.m_dataBlockId, row.m_nodeId, row.m_subnodeBlockId, row.m_recovered});
            }
            return 0;
        });
        RecordingWindow progress;
        testsupport::RecordingTree tree;
        const platform::TreeItemHandle root = tree.AddRoot(L"store");
        library.SetPSTParentGUI(items.Handle(), progress.Handle());
        library.FillAllPstFolderInTree(tree.Handle(), root, WindowHandle::Null, WindowHandle::Null);
        const platform::TreeItemHandle inbox = tree.Find(tree.Find(root, L"Personal Folders"), L"Inbox");
        ASSERT_NE(inbox, platform::TreeItemHandle::Null) << platform::Utf8FromWide(tree.Outline(root));
        library.GetAllPSTItemFromFolder(inbox);
        ASSERT_EQ(rows.size(), 1u);

        CMessageInfo info;
        library.GetPSTMessageInformation(rows[0].subnodeBlockId, rows[0].dataBlockId, rows[0].nodeId, &info,
                                         rows[0].recovered ? 1 : 0);
        ASSERT_EQ(info.GetAttachments() != nullptr ? info.GetAttachments()->GetCount() : 0, 4);
        const std::size_t keepAlivesBefore = KeepAlivesIn(progress);
        EXPECT_EQ(library.SaveAllPSTAttachments(&info, saved.Path()), 4);
        EXPECT_EQ(KeepAlivesIn(progress) - keepAlivesBefore, 5u);  // one after the export, one per attachment
        for (const wchar_t* name : {L"Polar.txt", L"profile.prx", L"profile0.prx", L"image001.jpg"})
            EXPECT_TRUE(platform::PathExists(saved.Path() + L"/" + name)) << platform::Utf8FromWide(name);

        // An attachment the library writes nothing for, and no embedded message: no path, and
        // the keep-file flag set only when a folder was given.
        for (const std::wstring& target : {saved.Path(), std::wstring()}) {
            CSCAttachment nothing;
            EXPECT_TRUE(library.SavePSTAttachment(target, &nothing).empty());
            EXPECT_TRUE(nothing.m_savedFilePath.empty());
            EXPECT_EQ(nothing.m_keepFile, target.empty() ? 0 : 1);
        }
        library.RelesePSTData(&info);
        EXPECT_TRUE(library.ClosePSTFile(store));
    }
}

// Embedded messages become message files named after the attachment, through the mail-store
// binder; the record may be empty.
TEST(ParserLibrary, NamesTheMessageFilesOfEmbeddedMessages) {
    TempFolder libraries;
    TempFolder target;
    CMailStoreLibrary mailStore(
        LinkedLibraryFolder(libraries, QUINTARO_MAIL_LIBRARY_PATH, "libQuintaroMailDll.so"));
    std::wstring error;
    ASSERT_TRUE(mailStore.OpenPSTSession(&error)) << platform::Utf8FromWide(error);
    CParserLibrary library(
        LinkedLibraryFolder(libraries, QUINTARO_PARSER_LIBRARY_PATH, "libQuintaroTarnwickDll.so"));
    library.SetMailStoreLibrary(&mailStore);

    struct Case {
        const wchar_t* attachmentName;
        const wchar_t* fileName;  // in the target folder
    };
    const Case cases[] = {
        {L"Report.MSG", L"Report.msg"},   {L"Report.MSG", L"Report1.msg"},  // the name is taken: a unique one
        {L"notes.txt", L"notes.txt.msg"}, {L"Letter.Eml", L"Letter.eml"},
        {L".MSG", L".MSG.msg"},  // a leading "." starts no extension
        {L"a/b:c.msg", L"a_b_c.msg"},
    };
    for (const Case& c : cases) {
        CSCAttachment attachment;
        attachment.m_storedFileName = c.attachmentName;
        CMessageInfo inner;
        const std::wstring path = library.SaveEmbeddedMessage(target.Path(), &inner, &attachment);
        EXPECT_EQ(path, target.Path() + L"/" + c.fileName);
        // A compound file, as message files are.
        const std::vector<std::uint8_t> bytes = testsupport::ReadFileBytes(path);
        ASSERT_GE(bytes.size(), 4u) << platform::Utf8FromWide(path);
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4),
                  (std::vector<std::uint8_t>{0xD0, 0xCF, 0x11, 0xE0}));
    }

    // Without a mail-store binder the path is worked out all the same, but nothing is written.
    library.SetMailStoreLibrary(nullptr);
    CSCAttachment attachment;
    attachment.m_storedFileName = L"Unwritten.msg";
    CMessageInfo inner;
    EXPECT_EQ(library.SaveEmbeddedMessage(target.Path(), &inner, &attachment),
              target.Path() + L"/Unwritten.msg");
    EXPECT_FALSE(platform::PathExists(target.Path() + L"/Unwritten.msg"));
    mailStore.ClosePSTSession();
}

// Saved attachments and message files are opened in other programs: they are written without any
// execute bit, whatever the umask lets through.
TEST(ParserLibrary, WritesAttachmentsAndMessageFilesWithoutExecuteBits) {
    BuiltLibraries built;
    CParserLibrary& library = built.library;
    TempFolder work;
    TempFolder saved;
    const std::wstring store = testsupport::CopyFixture("asposenet-Test.pst", built.folder);
    ASSERT_TRUE(library.OpenPSTFile(store, work.Path(), false));
    std::vector<std::wstring> written;
    {
        // Every permission the writers ask for goes through; restored at the end of the block.
        struct NoUmask {
            mode_t before = ::umask(0);
            ~NoUmask() { ::umask(before); }
        } noUmask;
        RecordingWindow progress;
        const std::vector<RowIds> rows =
            ListFolder(library, {L"Personal Folders", L"Inbox"}, progress.Handle());
        ASSERT_EQ(rows.size(), 1u);
        CMessageInfo info;
        library.GetPSTMessageInformation(rows[0].subnodeBlockId, rows[0].dataBlockId, rows[0].nodeId, &info,
                                         rows[0].recovered ? 1 : 0);
        ASSERT_NE(info.GetAttachments(), nullptr);
        // Into a chosen folder and into the library's own folder, as opening an attachment does.
        for (const std::wstring& target : {saved.Path(), std::wstring()})
            written.push_back(
                library.SavePSTAttachment(target, (*info.m_attachments->m_attachments)[0].get()));
        CSCAttachment embedded;
        embedded.m_storedFileName = L"Forwarded.msg";
        CMessageInfo inner;
        written.push_back(library.SaveEmbeddedMessage(saved.Path(), &inner, &embedded));
        library.RelesePSTData(&info);
    }
    for (const std::wstring& path : written) {
        struct stat status {};
        ASSERT_EQ(::stat(platform::Utf8FromWide(path).c_str(), &status), 0) << platform::Utf8FromWide(path);
        EXPECT_EQ(status.st_mode & 0111, 0u) << platform::Utf8FromWide(path);
    }
    EXPECT_TRUE(library.ClosePSTFile(store));
}

// The number of times the text occurs in the bytes as UTF-16LE, as a message file keeps its
// storage names and texts.
std::size_t Utf16Occurrences(const std::vector<std::uint8_t>& bytes, const std::wstring& text) {
    std::vector<std::uint8_t> wanted;
    for (const wchar_t ch : text) {
        wanted.push_back(static_cast<std::uint8_t>(ch & 0xFF));
        wanted.push_back(static_cast<std::uint8_t>(ch >> 8));
    }
    std::size_t count = 0;
    for (auto at = bytes.begin();
         (at = std::search(at, bytes.end(), wanted.begin(), wanted.end())) != bytes.end(); ++at)
        ++count;
    return count;
}

// A store's attached message inside an attached message is saved as one message file that holds
// the inner one (its storage, its subject and its attached file's name), and the saved file is
// kept in the chosen folder.
TEST(ParserLibrary, SavesAnAttachedMessageWithTheMessagesInsideIt) {
    BuiltLibraries built;
    CParserLibrary& library = built.library;
    TempFolder work;
    TempFolder saved;
    const std::wstring store = testsupport::CopyFixture("hiraoka-msgInMsgInMsg.pst", built.folder);
    ASSERT_TRUE(library.OpenPSTFile(store, work.Path(), false));
    {
        const std::vector<RowIds> rows = ListFolder(library, {L"Personal Folders"}, WindowHandle::Null);
        ASSERT_EQ(rows.size(), 1u);
        CMessageInfo info;
        library.GetPSTMessageInformation(rows[0].subnodeBlockId, rows[0].dataBlockId, rows[0].nodeId, &info,
                                         0);
        ASSERT_EQ(library.SaveAllPSTAttachments(&info, saved.Path()), 2);
        CSCAttachment* attached = info.GetAttachments()->GetAt(0);
        ASSERT_TRUE(attached->IsEmbeddedMessage());
        EXPECT_EQ(attached->m_savedFilePath, saved.Path() + L"/I have attachments!.msg");
        const std::vector<std::uint8_t> bytes = testsupport::ReadFileBytes(attached->m_savedFilePath);
        EXPECT_EQ(Utf16Occurrences(bytes, L"__substg1.0_3701000D"), 1u);
        EXPECT_GE(
            Utf16Occurrences(bytes, L"Microsoft Outlook \u30C6\u30B9\u30C8 \u30E1\u30C3\u30BB\u30FC\u30B8"),
            1u);
        EXPECT_GE(Utf16Occurrences(bytes, L"green.png"), 1u);
        // Opened from the attachment list: a message file of its own.
        EXPECT_EQ(library.SavePSTAttachment(saved.Path(), attached),
                  saved.Path() + L"/I have attachments!1.msg");
        library.RelesePSTData(&info);
        EXPECT_TRUE(platform::PathExists(saved.Path() + L"/I have attachments!.msg"));
    }
    EXPECT_TRUE(library.ClosePSTFile(store));
}

// Attached messages that never end (a store whose attachments lead back to a message holding
// them) are read at most the mail library's depth deep, and at most a bounded number below one
// attachment when each holds several.
TEST(ParserLibrary, AttachedMessagesWithoutEndAreReadWithinBounds) {
    TempFolder folder;
    TempFolder saved;
    CParserLibrary library(
        LinkedLibraryFolder(folder, QUINTARO_LOOPING_PARSER_LIBRARY_PATH, "libQuintaroTarnwickDll.so"));
    ASSERT_TRUE(library.IsLoaded());
    void* looping = ::dlopen(QUINTARO_LOOPING_PARSER_LIBRARY_PATH, RTLD_NOW);
    ASSERT_NE(looping, nullptr);
    const auto makeAttachedMessage =
        reinterpret_cast<void (*)(CSCAttachment*)>(::dlsym(looping, "LoopingMakeAttachedMessage"));
    const auto setFanOut = reinterpret_cast<void (*)(int)>(::dlsym(looping, "LoopingSetFanOut"));
    const auto readCount = reinterpret_cast<int (*)()>(::dlsym(looping, "LoopingReadCount"));
    ASSERT_TRUE(makeAttachedMessage && setFanOut && readCount);
    struct Case {
        int fanOut;
        int read;
    };
    for (const Case c : {Case{1, 16}, Case{2, CParserLibrary::kMaxEmbeddedPerAttachment}}) {
        SCOPED_TRACE(c.fanOut);
        // Twice: the count starts again at each outermost attachment.
        for (int round = 0; round < 2; ++round) {
            setFanOut(c.fanOut);
            CSCAttachment attachment;
            makeAttachedMessage(&attachment);
            library.SaveEmbeddedAttachment(saved.Path(), &attachment);
            EXPECT_EQ(readCount(), c.read);
        }
    }
    ::dlclose(looping);
}

}  // namespace
