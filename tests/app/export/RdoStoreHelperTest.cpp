// The writer over the mail objects, against stores in memory: imports as a post or through a
// temporary file, folder paths walked and created with their classes (or not reached at all),
// imports from many threads at once, and its small services.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <latch>
#include <map>
#include <set>
#include <thread>

#include "MailDll/msg/MsgWriter.h"
#include "MailDll/objects/MailObjects.h"
#include "app/export/RdoStoreHelper.h"
#include "platform/Text.h"
#include "shared/MailDispatchIds.h"
#include "tests/support/TestSupport.h"

namespace {

namespace id = maildispatch;
using platform::InvokeKind;
using platform::Variant;

platform::DispatchPtr NewSession(const wchar_t*) {
    return mailobj::NewSessionObject(std::make_shared<mailobj::SessionState>());
}

// A message whose copy into a post and whose message-file saves fail: only the MIME save works
// (it writes a message file all the same, which the session can open).
class StubbornMessage final : public platform::Dispatch {
public:
    explicit StubbornMessage(std::wstring& mimePath) : m_mimePath(mimePath) {}
    Variant Invoke(std::uint32_t operation, InvokeKind, std::span<const Variant> arguments) override {
        if (operation == id::kMessageSaveAs && arguments[1].AsInt() == id::kSaveAsRfc822) {
            m_mimePath = arguments[0].AsText();
            mail::MailMessage message;
            message.properties.SetUnicode(mail::pid::kSubject, L"Stubborn");
            std::wstring error;
            if (!msg::WriteMsgFile(message, msg::TextEncoding::Unicode, m_mimePath, error))
                throw platform::DispatchException(error);
            return {};
        }
        throw platform::DispatchException(L"This message can't do that.");
    }

private:
    std::wstring& m_mimePath;
};

// An object that answers the operations it is given and no others (whatever their kind).
class ScriptedObject final : public platform::Dispatch {
public:
    using Operation = std::function<Variant(std::span<const Variant>)>;
    explicit ScriptedObject(std::map<std::uint32_t, Operation> operations)
        : m_operations(std::move(operations)) {}
    Variant Invoke(std::uint32_t operation, InvokeKind, std::span<const Variant> arguments) override {
        const auto found = m_operations.find(operation);
        if (found == m_operations.end()) throw platform::DispatchException(L"Unknown name.");
        return found->second(arguments);
    }

private:
    std::map<std::uint32_t, Operation> m_operations;
};

platform::DispatchPtr Scripted(std::map<std::uint32_t, ScriptedObject::Operation> operations) {
    return std::make_shared<ScriptedObject>(std::move(operations));
}
ScriptedObject::Operation Answers(Variant value) {
    return [value](std::span<const Variant>) { return value; };
}
ScriptedObject::Operation Throws(const wchar_t* text) {
    return [text](std::span<const Variant>) -> Variant { throw platform::DispatchException(text); };
}

// A folder of a memory store with its name and class.
std::shared_ptr<mailobj::FolderState> NamedFolder(const std::wstring& name,
                                                  const std::wstring& containerClass) {
    auto folder = std::make_shared<mailobj::FolderState>();
    folder->name = name;
    folder->containerClass = containerClass;
    return folder;
}

class RdoStoreHelper : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TMPDIR", m_temp.NativePath().c_str(), 1);
        platform::RegisterDispatchClass(L"Redemption.RDOSession", &NewSession);
        m_state = std::make_shared<mailobj::SessionState>();
        m_store = mailobj::AddMemoryStore(m_state, L"Target.pst");
        m_rootFolders.AttachDispatch(mailobj::NewFoldersObject(m_state, m_store->root));
    }
    void TearDown() override { ::unsetenv("TMPDIR"); }

    std::shared_ptr<mailobj::FolderState> Child(const std::shared_ptr<mailobj::FolderState>& parent,
                                                const std::wstring& name) {
        for (const auto& folder : parent->folders)
            if (folder->name == name) return folder;
        return nullptr;
    }
    bool TempFolderIsEmpty() const { return std::filesystem::is_empty(m_temp.NativePath()); }

    testsupport::TempFolder m_temp;
    mailobj::Session m_state;
    std::shared_ptr<mailobj::StoreState> m_store;
    CRdoFoldersDriver m_rootFolders;
};

TEST_F(RdoStoreHelper, AMessageThatCanBeCopiedIsImportedAsAPostWithoutAFile) {
    CRdoStoreHelper helper;
    helper.OpenFolderPath(L"Inbox\\", L"IPF.Note\\", L"\\", m_rootFolders);
    ASSERT_FALSE(helper.TargetFolder().IsEmpty());
    auto message = std::make_shared<mail::MailMessage>();
    message->properties.SetUnicode(mail::pid::kSubject, L"Hello");
    CRdoMailDriver driver(mailobj::NewMessageObject(m_state, nullptr, message, false));
    std::wstring error;
    ASSERT_TRUE(helper.ImportItem(driver, error, 0));
    const auto inbox = Child(m_store->root, L"Inbox");
    ASSERT_EQ(inbox->items.size(), 1u);
    EXPECT_EQ(inbox->items[0]->properties.GetText(mail::pid::kSubject), L"Hello");
    EXPECT_TRUE(TempFolderIsEmpty());
    CRdoMailDriver empty;
    EXPECT_FALSE(helper.ImportItem(empty, error, 0));
}

TEST_F(RdoStoreHelper, WhenCopyAndMessageFilesFailTheMimeFileIsImportedAndDeleted) {
    CRdoStoreHelper helper;
    helper.OpenFolderPath(L"Inbox\\", L"", L"\\", m_rootFolders);
    std::wstring mimePath;
    CRdoMailDriver driver(std::make_shared<StubbornMessage>(mimePath));
    std::wstring error;
    ASSERT_TRUE(helper.ImportItem(driver, error, 0)) << platform::Utf8FromWide(error);
    EXPECT_TRUE(mimePath.ends_with(L".msg.eml"));
    EXPECT_EQ(mimePath.substr(mimePath.rfind(L'/') + 1).size(), 38u + 8u);  // a GUID in braces, ".msg.eml"
    const auto inbox = Child(m_store->root, L"Inbox");
    ASSERT_EQ(inbox->items.size(), 1u);
    EXPECT_EQ(inbox->items[0]->properties.GetText(mail::pid::kSubject), L"Stubborn");
    EXPECT_TRUE(TempFolderIsEmpty());
}

TEST_F(RdoStoreHelper, FolderPathsMoveThroughExistingLevelsAndCreateMissingOnesWithTheirClass) {
    m_store->root->folders.push_back(NamedFolder(L"Inbox", L"IPF.Note"));
    CRdoStoreHelper helper;
    helper.OpenFolderPath(L"inbox\\Meetings\\ \\", L"IPF.Note\\IPF.Appointment\\IPF.Task\\", L"\\",
                          m_rootFolders);
    ASSERT_EQ(m_store->root->folders.size(), 1u);  // "inbox" found, whatever its case
    const auto meetings = Child(m_store->root->folders[0], L"Meetings");
    ASSERT_NE(meetings, nullptr);
    EXPECT_EQ(meetings->containerClass, L"IPF.Appointment");
    const auto unknown = Child(meetings, L"Unknown");  // a blank name
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->containerClass, L"IPF.Task");
    EXPECT_EQ(platform::DispatchDriver(helper.TargetFolder().Object())
                  .Invoke(id::kFolderDefaultName, InvokeKind::PropertyGet)
                  .AsText(),
              L"Unknown");
    EXPECT_TRUE(helper.FolderError().empty());

    // The existence test looks a blank name up as "SCUnknown".
    CRdoFoldersDriver meetingFolders(mailobj::NewFoldersObject(m_state, meetings));
    EXPECT_FALSE(helper.FindChildFolderByIndex(L"  ", meetingFolders));
    meetings->folders.push_back(NamedFolder(L"scunknown", L""));
    EXPECT_TRUE(helper.FindChildFolderByIndex(L"  ", meetingFolders));
}

// Whatever the case and the blanks around a name, the walk goes into the folder that is there.
TEST_F(RdoStoreHelper, AFolderIsFoundWhateverTheBlanksAndCaseAroundItsName) {
    m_store->root->folders.push_back(NamedFolder(L"Inbox", L"IPF.Note"));
    for (const wchar_t* path : {L"Inbox\\", L"Inbox \\", L" INBOX\\"}) {
        CRdoStoreHelper helper;
        EXPECT_TRUE(helper.OpenFolderPath(path, L"", L"\\", m_rootFolders)) << platform::Utf8FromWide(path);
        EXPECT_EQ(m_store->root->folders.size(), 1u) << platform::Utf8FromWide(path);
        EXPECT_FALSE(helper.TargetFolder().IsEmpty()) << platform::Utf8FromWide(path);
    }
}

// A walk that can't make its second level leaves no target folder (not the first level's) and
// keeps the reason.
TEST_F(RdoStoreHelper, AWalkThatStopsHalfWayLeavesNoTargetFolder) {
    const auto below = Scripted({{id::kCollectionCount, Answers(std::int32_t{0})},
                                 {id::kFoldersFirst, Answers(Variant())},
                                 {id::kFoldersAdd, Throws(L"No folder can be made here.")}});
    const auto top =
        Scripted({{id::kFolderDefaultName, Answers(L"Top")}, {id::kFolderFolders, Answers(below)}});
    CRdoFoldersDriver start(Scripted({{id::kCollectionCount, Answers(std::int32_t{1})},
                                      {id::kFoldersItem, Answers(top)},
                                      {id::kFoldersFirst, Answers(top)},
                                      {id::kFoldersNext, Answers(Variant())}}));
    CRdoStoreHelper helper;
    ASSERT_TRUE(helper.OpenFolderPath(L"Inbox\\", L"", L"\\", m_rootFolders));
    EXPECT_FALSE(helper.OpenFolderPath(L"Top\\Sub\\", L"", L"\\", start));
    EXPECT_TRUE(helper.TargetFolder().IsEmpty());
    EXPECT_EQ(helper.FolderError(), L"No folder can be made here.");
    auto message = std::make_shared<mail::MailMessage>();
    CRdoMailDriver driver(mailobj::NewMessageObject(m_state, nullptr, message, false));
    std::wstring error;
    EXPECT_FALSE(helper.ImportItem(driver, error, 0));
    EXPECT_TRUE(Child(m_store->root, L"Inbox")->items.empty());
}

// A post whose save fails is no import; when the file way fails too, the save's text is the one
// kept.
TEST_F(RdoStoreHelper, AFailedSaveIsAFailedImportWithItsText) {
    const auto post = Scripted({{id::kMessageSave, Throws(L"The item could not be saved.")},
                                {id::kMessageImport, Throws(L"The file could not be read.")}});
    CRdoFolderDriver folder(
        Scripted({{id::kFolderItems, Answers(Scripted({{id::kItemsAdd, Answers(post)}}))}}));
    // Copies and saves "work", but the saved file never appears.
    CRdoMailDriver message(
        Scripted({{id::kMessageCopyTo, Answers(Variant())}, {id::kMessageSaveAs, Answers(Variant())}}));
    CRdoStoreHelper helper;
    helper.SetTargetFolder(folder);
    std::wstring error;
    EXPECT_FALSE(helper.ImportItemAsPost(message, error));
    EXPECT_EQ(error, L"The item could not be saved.");
    error.clear();
    EXPECT_FALSE(helper.ImportItem(message, error, 0));
    EXPECT_EQ(error, L"The item could not be saved.");
}

// Thirty writers share one helper: every message arrives.
TEST_F(RdoStoreHelper, ConcurrentImportsAllArrive) {
    CRdoStoreHelper helper;
    ASSERT_TRUE(helper.OpenFolderPath(L"Inbox\\", L"", L"\\", m_rootFolders));
    constexpr int kWriters = 30;
    std::latch start(kWriters);
    std::vector<std::thread> writers;
    std::vector<int> results(kWriters, 0);
    for (int writer = 0; writer < kWriters; ++writer) {
        auto message = std::make_shared<mail::MailMessage>();
        message->properties.SetUnicode(mail::pid::kSubject, std::to_wstring(writer));
        writers.emplace_back(
            [&, writer,
             driver = CRdoMailDriver(mailobj::NewMessageObject(m_state, nullptr, message, false))]() mutable {
                start.arrive_and_wait();
                std::wstring error;
                results[static_cast<std::size_t>(writer)] = helper.ImportItem(driver, error, 0) ? 1 : 0;
            });
    }
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(std::count(results.begin(), results.end(), 1), kWriters);
    std::set<std::wstring> subjects;
    for (const auto& item : Child(m_store->root, L"Inbox")->items)
        subjects.insert(item->properties.GetText(mail::pid::kSubject));
    EXPECT_EQ(subjects.size(), static_cast<std::size_t>(kWriters));
}

TEST(RdoStoreHelperServices, ClassesCountsVersionsAndTexts) {
    const std::pair<const wchar_t*, const wchar_t*> classes[] = {{L"IPM.Activity", L"IPF.Journal"},
                                                                 {L"ipm.journal", L"IPF.Journal"},
                                                                 {L"IPM.StickyNote", L"IPF.StickyNote"},
                                                                 {L"IPM.Contact", L"IPF.Contact"},
                                                                 {L"IPM.Appointment", L"IPF.Appointment"},
                                                                 {L"IPM.Task", L"IPF.Task"},
                                                                 {L"IPM.Note", L"IPF.Note"},
                                                                 {L"IPM.Task.Extra", L"IPF.Note"},
                                                                 {L"", L"IPF.Note"}};
    for (const auto& [itemClass, folderClass] : classes)
        EXPECT_EQ(CRdoStoreHelper::GetContainerClass(itemClass), folderClass)
            << platform::Utf8FromWide(itemClass);
    EXPECT_EQ(CRdoStoreHelper::CountOccurrences(L"a\\b\\c\\", L"\\"), 3);
    EXPECT_EQ(CRdoStoreHelper::CountOccurrences(L"aaaa", L"aa"), 2);
    EXPECT_EQ(CRdoStoreHelper::CountOccurrences(L"", L"a"), 0);
    EXPECT_EQ(CRdoStoreHelper::GetCreateDispatchError(L"Invalid class string.\r\n"),
              L"Invalid class string. Please Verify outlook installed or not");
    EXPECT_EQ(CRdoStoreHelper::NewGuidText().size(), 38u);

    platform::RegisterDispatchClass(L"Redemption.RDOSession", &NewSession);
    CRdoStoreHelper helper;
    std::wstring version;
    EXPECT_EQ(helper.GetOutlookMajorVersion(version), 16);
    EXPECT_EQ(version.substr(0, 3), L"16.");
    std::wstring noDot = L"16";
    EXPECT_EQ(helper.GetOutlookMajorVersion(noDot), 0);
}

}  // namespace
