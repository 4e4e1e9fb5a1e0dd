// Stores in PST files through the mail objects: the log-on's arguments and what it refuses, the
// store as the session's default, its folder lists and messages stored through the writer, and
// the files completed (or not) when the session logs off.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "MailDll/objects/MailObjects.h"
#include "bench/pstcheck/PstChecker.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/Window.h"
#include "shared/MailDispatchIds.h"
#include "shared/PstPasswordRequest.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::DispatchDriver;
using platform::DispatchException;
using platform::InvokeKind;
using platform::Variant;
namespace id = maildispatch;
namespace fs = std::filesystem;

constexpr auto kGet = InvokeKind::PropertyGet;
constexpr auto kMethod = InvokeKind::Method;

std::wstring ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const DispatchException& error) {
        return error.Text();
    }
    return {};
}

// A window on a thread of its own that answers the password question as the main program's
// window does: 1 with its password, or 0 (Cancel) when it has none. It keeps the paths asked about.
class PasswordWindow {
public:
    explicit PasswordWindow(std::optional<std::wstring> answer)
        : m_answer(std::move(answer)),
          m_handle(platform::CreateWindowHandle(m_thread, [this](platform::MessageId message,
                                                                 platform::WParam, platform::LParam lparam) {
              return message == UM_PST_PASSWORD ? Answer(*reinterpret_cast<PstPasswordRequest*>(lparam)) : 0;
          })) {}
    ~PasswordWindow() { platform::DestroyWindowHandle(m_handle); }
    platform::WindowHandle Handle() const { return m_handle; }
    // Read once the send that asked has returned.
    std::vector<std::wstring> asked;

private:
    platform::LResult Answer(PstPasswordRequest& request) {
        asked.emplace_back(request.path);
        if (!m_answer) return 0;
        m_answer->copy(request.password, PstPasswordRequest::kCapacity - 1);
        return 1;
    }
    std::optional<std::wstring> m_answer;
    std::shared_ptr<platform::WorkerMessageThread> m_thread =
        std::make_shared<platform::WorkerMessageThread>();
    platform::WindowHandle m_handle;
};

class PstStoreObjects : public ::testing::Test {
protected:
    void SetUp() override {
        m_state = std::make_shared<mailobj::SessionState>();
        m_session.AttachDispatch(mailobj::NewSessionObject(m_state));
    }
    DispatchDriver Logon(const std::wstring& path, std::int32_t format, const std::wstring& name = L"",
                         const std::wstring& password = L"", std::int32_t encoding = 0) {
        return DispatchDriver(
            m_session.Invoke(id::kSessionLogonPstStore, kMethod, {path, format, name, password, encoding})
                .AsObject());
    }
    DispatchDriver Get(DispatchDriver& object, std::uint32_t operation) {
        return DispatchDriver(object.Invoke(operation, kGet).AsObject());
    }
    std::wstring Path(const std::wstring& name) const { return m_temp.Path() + L"/" + name; }
    // The session's parent window, passed as the main program passes it: as its number.
    void PutParentWindow(platform::WindowHandle window) {
        m_session.Invoke(id::kSessionParentWindow, InvokeKind::PropertyPut,
                         {static_cast<std::int32_t>(static_cast<std::uint64_t>(window))});
    }

    testsupport::TempFolder m_temp;
    mailobj::Session m_state;
    DispatchDriver m_session;
};

// Formats other than an existing (1), a new Unicode (2) or a new ANSI (3) file, encodings other
// than permute (0) or none (1), a new file over an existing one and an existing file that is no
// store are refused. No file is left behind.
TEST_F(PstStoreObjects, LogonRefusesWhatItCannotDo) {
    m_temp.WriteFile(L"there.pst", {1, 2, 3});
    const struct {
        const wchar_t* file;
        std::int32_t format;
        const wchar_t* password;
        std::int32_t encoding;
        const wchar_t* reason;
    } cases[] = {
        {L"new.pst", 0, L"", 0, L"format"},      {L"new.pst", 4, L"", 0, L"format"},
        {L"new.pst", 2, L"", 2, L"encoding"},    {L"new.pst", 3, L"", -1, L"encoding"},
        {L"there.pst", 2, L"", 0, L"exists"},    {L"there.pst", 3, L"", 0, L"exists"},
        {L"there.pst", 1, L"", 0, L"too short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::Utf8FromWide(std::wstring(c.file) + L" " + c.reason));
        const std::wstring error =
            ErrorOf([&] { Logon(Path(c.file), c.format, L"", c.password, c.encoding); });
        EXPECT_NE(error.find(c.reason), std::wstring::npos) << platform::Utf8FromWide(error);
        EXPECT_FALSE(fs::exists(platform::Utf8FromWide(Path(L"new.pst"))));
        EXPECT_TRUE(m_state->stores.empty());
    }
}

// A PST file that a reader of stores holds open (as the parser holds every store it reads, in
// this program or another) is not logged on to and keeps its bytes; once it is let go, it is.
TEST_F(PstStoreObjects, AStoreBeingReadIsNotLoggedOnTo) {
    const std::wstring path = testsupport::CopyFixture("hiraoka-threeItems.pst", m_temp);
    const auto before = testsupport::ReadFileBytes(path);
    {
        platform::ReadOnlyFile reader;
        ASSERT_TRUE(reader.Open(path));
        const std::wstring error = ErrorOf([&] { Logon(path, 1); });
        EXPECT_NE(error.find(L"never written to"), std::wstring::npos) << platform::Utf8FromWide(error);
        EXPECT_TRUE(m_state->stores.empty());
    }
    EXPECT_TRUE(testsupport::ReadFileBytes(path) == before);
    EXPECT_EQ(ErrorOf([&] { Logon(path, 1); }), L"");
    // While the store is logged on to, a reader can't hold it either.
    platform::ReadOnlyFile reader;
    EXPECT_FALSE(reader.Open(path));
    EXPECT_EQ(reader.LastError(), platform::kErrorSharingViolation);
}

// An existing file protected by a password (the client's own, password "123456") asks the
// session's parent window for it, naming the file: Cancel, a wrong password and a window that is
// gone refuse the log-on with the reason and leave the file's bytes; the right password logs on,
// and a folder and a message added reach the file, which asks again at the next log-on.
TEST_F(PstStoreObjects, AFileWithAPasswordAsksTheParentWindowForIt) {
    const std::wstring path = testsupport::CopyFixture("pst2john-Outlook_enc.pst", m_temp);
    const auto bytes = testsupport::ReadFileBytes(path);
    const std::uint64_t nodes = pstcheck::CheckStore(path).nodes;
    platform::WindowHandle gone;
    {
        PasswordWindow window(L"123456");
        gone = window.Handle();
    }
    const struct {
        std::optional<std::wstring> answer;
        bool windowGone;
        const wchar_t* reason;
    } refused[] = {{std::nullopt, false, L"none was given"},
                   {L"12345", false, L"password of the PST file is wrong"},
                   {L"1234567", false, L"password of the PST file is wrong"},
                   {L"123456", true, L"none was given"}};
    for (const auto& c : refused) {
        SCOPED_TRACE(platform::Utf8FromWide(c.reason));
        PasswordWindow window(c.answer);
        PutParentWindow(c.windowGone ? gone : window.Handle());
        const std::wstring error = ErrorOf([&] { Logon(path, 1); });
        EXPECT_NE(error.find(c.reason), std::wstring::npos) << platform::Utf8FromWide(error);
        EXPECT_EQ(window.asked, std::vector<std::wstring>(c.windowGone ? 0 : 1, path));
        EXPECT_TRUE(m_state->stores.empty());
        EXPECT_TRUE(testsupport::ReadFileBytes(path) == bytes);
    }

    PasswordWindow window(L"123456");
    PutParentWindow(window.Handle());
    DispatchDriver store = Logon(path, 1);
    EXPECT_EQ(window.asked, std::vector<std::wstring>{path});
    DispatchDriver root = Get(store, id::kStoreRootFolder68);
    DispatchDriver folders = Get(root, id::kFolderFolders);
    DispatchDriver added(folders.Invoke(id::kFoldersAdd, kMethod, {L"Appended", Variant()}).AsObject());
    DispatchDriver item(
        Get(added, id::kFolderItems).Invoke(id::kItemsAdd, kMethod, {L"IPM.Note"}).AsObject());
    item.Invoke(id::kMessageSave, kMethod);
    m_session.Invoke(id::kSessionLogoff, kMethod);
    const pstcheck::Report report = pstcheck::CheckStore(path);
    EXPECT_TRUE(report.ok());
    EXPECT_EQ(report.nodes, nodes + 4 + 1);  // the folder's four nodes and the message

    DispatchDriver again = Logon(path, 1);
    EXPECT_EQ(window.asked, (std::vector<std::wstring>{path, path}));
    DispatchDriver againRoot = Get(again, id::kStoreRootFolder68);
    DispatchDriver list = Get(againRoot, id::kFolderFolders);
    std::vector<std::wstring> names;
    for (Variant next = list.Invoke(id::kFoldersFirst, kMethod); !next.IsEmpty();
         next = list.Invoke(id::kFoldersNext, kMethod))
        names.push_back(DispatchDriver(next.AsObject()).Invoke(id::kFolderDefaultName, kGet).AsText());
    EXPECT_NE(std::find(names.begin(), names.end(), L"Appended"), names.end());
}

// The encoding chosen is the header's: permute for 0, none for 1.
TEST_F(PstStoreObjects, EncodingIsWrittenInTheHeader) {
    constexpr std::size_t kCryptMethodAt = 513;  // in a Unicode file's header
    for (const std::int32_t encoding : {0, 1}) {
        const std::wstring path = Path(L"e" + std::to_wstring(encoding) + L".pst");
        Logon(path, 2, L"", L"", encoding);
        const auto bytes = testsupport::ReadFileBytes(path);
        ASSERT_GT(bytes.size(), kCryptMethodAt);
        EXPECT_EQ(bytes[kCryptMethodAt], encoding == 0 ? 1 : 0);
    }
}

// A new store becomes the default store, named "Personal Folders" without a display name; its
// root lists the file's folders; folders and messages added reach the file when the session
// logs off, which drops the store and leaves the stores in memory.
TEST_F(PstStoreObjects, NewStoreFoldersAndMessagesReachTheFile) {
    mailobj::AddMemoryStore(m_state, L"Memory");
    const std::wstring path = Path(L"new.pst");
    DispatchDriver store = Logon(path, 3);
    const std::uint64_t emptyNodes = pstcheck::CheckStore(path).nodes;
    DispatchDriver stores = Get(m_session, id::kSessionStores);
    DispatchDriver byDefault = Get(stores, id::kStoresDefaultStore);
    EXPECT_EQ(byDefault.Invoke(id::kStoreName, kGet).AsText(), L"Personal Folders");
    EXPECT_EQ(stores.Invoke(id::kStoresCount, kGet).AsInt(), 2);
    EXPECT_TRUE(m_session.Invoke(id::kSessionLoggedOn, kGet).AsBool());

    DispatchDriver root = Get(byDefault, id::kStoreRootFolder68);
    DispatchDriver folders = Get(root, id::kFolderFolders);
    DispatchDriver first(folders.Invoke(id::kFoldersFirst, kMethod).AsObject());
    EXPECT_EQ(first.Invoke(id::kFolderDefaultName, kGet).AsText(), L"Deleted Items");
    EXPECT_TRUE(folders.Invoke(id::kFoldersNext, kMethod).IsEmpty());
    DispatchDriver inbox(folders.Invoke(id::kFoldersAdd, kMethod, {L"Inbox", Variant()}).AsObject());
    EXPECT_EQ(folders.Invoke(id::kCollectionCount, kGet).AsInt(), 2);
    EXPECT_EQ(DispatchDriver(folders.Invoke(id::kFoldersItem, kMethod, {std::int32_t{2}}).AsObject())
                  .Invoke(id::kFolderDefaultName, kGet)
                  .AsText(),
              L"Inbox");
    EXPECT_NE(ErrorOf([&] { folders.Invoke(id::kFoldersAdd, kMethod, {L"Inbox", Variant()}); }), L"");
    EXPECT_NE(ErrorOf([&] { folders.Invoke(id::kFoldersAdd, kMethod, {L"", Variant()}); }), L"");

    // A new item saved, and a message of another session copied into the folder.
    DispatchDriver items = Get(inbox, id::kFolderItems);
    DispatchDriver item(items.Invoke(id::kItemsAdd, kMethod, {L"IPM.Note"}).AsObject());
    item.Invoke(id::kMessageSave, kMethod);
    DispatchDriver other(mailobj::NewMessageObject(std::make_shared<mailobj::SessionState>(), nullptr,
                                                   std::make_shared<mail::MailMessage>(), false));
    other.Invoke(id::kMessageCopyTo, kMethod, {inbox.Object()});
    EXPECT_NE(ErrorOf([&] { items.Invoke(id::kCollectionCount, kGet); }), L"");  // not held in memory

    m_session.Invoke(id::kSessionLogoff, kMethod);
    EXPECT_FALSE(m_session.Invoke(id::kSessionLoggedOn, kGet).AsBool());
    EXPECT_EQ(stores.Invoke(id::kStoresCount, kGet).AsInt(), 1);
    const pstcheck::Report report = pstcheck::CheckStore(path);
    EXPECT_TRUE(report.ok());
    EXPECT_EQ(report.nodes, emptyNodes + 4 + 2);  // the folder's four nodes and the two messages
    // The store's objects outlive it: they fail with a text.
    DispatchDriver late(items.Invoke(id::kItemsAdd, kMethod, {L"IPM.Note"}).AsObject());
    EXPECT_EQ(ErrorOf([&] { late.Invoke(id::kMessageSave, kMethod); }), L"The PST store is closed.");
}

// A file that can't be completed at log-off: the log-off gives the reason, and the store is gone.
TEST_F(PstStoreObjects, LogoffGivesTheReasonAFileCouldNotBeCompleted) {
    const std::wstring folder = Path(L"gone");
    fs::create_directory(platform::Utf8FromWide(folder));
    Logon(folder + L"/x.pst", 2);
    fs::remove_all(platform::Utf8FromWide(folder));
    const std::wstring error = ErrorOf([&] { m_session.Invoke(id::kSessionLogoff, kMethod); });
    EXPECT_NE(error.find(L"x.pst"), std::wstring::npos) << platform::Utf8FromWide(error);
    EXPECT_TRUE(m_state->stores.empty());
}

}  // namespace
