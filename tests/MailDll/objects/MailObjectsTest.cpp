// The mail objects driven by numbered operations, as the main program's drivers call them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "MailDll/msg/MsgReader.h"
#include "MailDll/objects/MailObjects.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "shared/MailDispatchIds.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::DispatchDriver;
using platform::DispatchException;
using platform::InvokeKind;
namespace id = maildispatch;

// Turns a refused call into its text so that a test can compare it. An empty result means the call
// threw nothing. Only a DispatchException is caught, so another kind of exception passes through
// and fails the test on its own.
std::wstring ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const DispatchException& error) {
        return error.Text();
    }
    return {};
}

// Gives each test a session of its own with one store in memory, so folders and messages added by
// one test are not seen by the next. Tests work through the drivers and go around them, with
// MessageOf or NewMessageObject, only to build a message or look inside one.
class MailObjects : public ::testing::Test {
protected:
    // Reaches the root folder by the path a client takes: session, store list, default store, root
    // folder. The store has to be added before the default store is asked for. The name check
    // shows that the store added here is the one the session gives as its default.
    void SetUp() override {
        m_state = std::make_shared<mailobj::SessionState>();
        mailobj::AddMemoryStore(m_state, L"Target.pst");
        m_session.AttachDispatch(mailobj::NewSessionObject(m_state));
        DispatchDriver stores(m_session.Invoke(id::kSessionStores, InvokeKind::PropertyGet).AsObject());
        DispatchDriver store(stores.Invoke(id::kStoresDefaultStore, InvokeKind::PropertyGet).AsObject());
        EXPECT_EQ(store.Invoke(id::kStoreName, InvokeKind::PropertyGet).AsText(), L"Target.pst");
        m_root.AttachDispatch(store.Invoke(id::kStoreRootFolder68, InvokeKind::PropertyGet).AsObject());
    }

    DispatchDriver Folders(DispatchDriver& folder) {
        return DispatchDriver(folder.Invoke(id::kFolderFolders, InvokeKind::PropertyGet).AsObject());
    }
    DispatchDriver Items(DispatchDriver& folder) {
        return DispatchDriver(folder.Invoke(id::kFolderItems, InvokeKind::PropertyGet).AsObject());
    }
    // Takes the driver by value so that the result of Folders() or Items() can be passed straight
    // in; a temporary would not bind to the non-const references those two take.
    static std::int32_t Count(DispatchDriver list) {
        return list.Invoke(id::kCollectionCount, InvokeKind::PropertyGet).AsInt();
    }

    // The same state that lies behind m_session. Tests hand it to NewMessageObject, so messages
    // made directly belong to the session under test.
    mailobj::Session m_state;
    DispatchDriver m_session;
    DispatchDriver m_root;
};

TEST_F(MailObjects, FoldersAreAddedFoundAndWalked) {
    DispatchDriver list = Folders(m_root);
    DispatchDriver inbox(
        list.Invoke(id::kFoldersAdd, InvokeKind::Method, {L"Inbox", L"IPF.Note"}).AsObject());
    list.Invoke(id::kFoldersAdd, InvokeKind::Method, {L"Calendar", L"IPF.Appointment"});
    // A second folder of the same name is refused, and the count of 2 that follows shows the
    // refused call added nothing.
    EXPECT_FALSE(ErrorOf([&] {
                     list.Invoke(id::kFoldersAdd, InvokeKind::Method, {L"Inbox", L"IPF.Note"});
                 }).empty());
    EXPECT_EQ(Count(list), 2);
    std::vector<std::wstring> names;
    // First and Next take no position, so the walk has to stay on one list object; an empty object
    // after the last folder ends it. The names must come in the order of adding, not sorted: Inbox
    // before Calendar.
    for (auto folder = list.Invoke(id::kFoldersFirst, InvokeKind::Method).AsObject(); folder;
         folder = list.Invoke(id::kFoldersNext, InvokeKind::Method).AsObject()) {
        names.push_back(
            DispatchDriver(folder).Invoke(id::kFolderDefaultName, InvokeKind::PropertyGet).AsText());
    }
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Inbox", L"Calendar"}));
    // Positions count from 1: with two folders, 2 is Calendar and 3 is already past the end and
    // gives an error.
    DispatchDriver second(list.Invoke(id::kFoldersItem, InvokeKind::Method, {std::int32_t{2}}).AsObject());
    EXPECT_EQ(second.Invoke(id::kFolderDefaultName, InvokeKind::PropertyGet).AsText(), L"Calendar");
    EXPECT_FALSE(
        ErrorOf([&] { list.Invoke(id::kFoldersItem, InvokeKind::Method, {std::int32_t{3}}); }).empty());
    EXPECT_EQ(Count(Folders(inbox)), 0);
}

// A message is copied into a new post item, saved to a file and read back, and copied into a
// folder; unknown types and operations fail with a text.
TEST_F(MailObjects, MessagesAreCopiedSavedAndReadBack) {
    DispatchDriver inbox(
        Folders(m_root).Invoke(id::kFoldersAdd, InvokeKind::Method, {L"Inbox", L"IPF.Note"}).AsObject());
    DispatchDriver items = Items(inbox);
    // The message lives outside every folder: it is built directly and only wrapped in an object,
    // so the folder's count stays at 0 until something is saved or copied into it.
    auto source = std::make_shared<mail::MailMessage>();
    source->properties.SetUnicode(mail::pid::kSubject, L"Hello");
    DispatchDriver message(mailobj::NewMessageObject(m_state, nullptr, source, false));

    DispatchDriver post(items.Invoke(id::kItemsAdd, InvokeKind::Method, {L"IPM.Post"}).AsObject());
    message.Invoke(id::kMessageCopyTo, InvokeKind::Method, {post.Object()});
    EXPECT_EQ(Count(items), 0);  // not before it is saved
    post.Invoke(id::kMessageSave, InvokeKind::Method);
    // The second save must not add the item again: the count after both is 1.
    post.Invoke(id::kMessageSave, InvokeKind::Method);
    EXPECT_EQ(Count(items), 1);
    EXPECT_EQ(mailobj::MessageOf(post.Object())->properties.GetText(mail::pid::kSubject), L"Hello");

    testsupport::TempFolder folder;
    std::wstring path;
    // Each type gets its own file name because a save refuses a path that is taken. After the
    // loop, path names the file of the last type, kSaveAsMsg, which is why the import below passes
    // that type.
    for (const std::int32_t type : {id::kSaveAsMsgUnicode, id::kSaveAsMsg}) {
        path = folder.Path() + L"/saved" + std::to_wstring(type) + L".msg";
        message.Invoke(id::kMessageSaveAs, InvokeKind::Method, {path, type});
        DispatchDriver opened(
            m_session.Invoke(id::kSessionMessageFromFile, InvokeKind::Method, {path, false}).AsObject());
        EXPECT_EQ(mailobj::MessageOf(opened.Object())->properties.GetText(mail::pid::kSubject), L"Hello");
        // Copying to a folder, unlike copying to an item, stores the message at once without a
        // save. The saved post and one copy from each of the two rounds make the 3 counted below.
        opened.Invoke(id::kMessageCopyTo, InvokeKind::Method, {inbox.Object()});
    }
    EXPECT_EQ(Count(items), 3);
    // Import fills an existing item, so an empty one is added first. It is never saved; only its
    // properties are looked at.
    DispatchDriver imported(items.Invoke(id::kItemsAdd, InvokeKind::Method, {L""}).AsObject());
    imported.Invoke(id::kMessageImport, InvokeKind::Method, {path, id::kSaveAsMsg});
    EXPECT_EQ(mailobj::MessageOf(imported.Object())->properties.GetText(mail::pid::kSubject), L"Hello");

    const std::wstring mimePath = folder.Path() + L"/saved.eml";
    message.Invoke(id::kMessageSaveAs, InvokeKind::Method, {mimePath, id::kSaveAsRfc822});
    const auto mime = testsupport::ReadFileBytes(mimePath);
    // Looks at the raw bytes, not at a message read back, so that a writer and a reader sharing
    // the same mistake can't hide it. The line must end in CR LF.
    EXPECT_NE(std::string(mime.begin(), mime.end()).find("Subject: Hello\r\n"), std::string::npos);
    // The call passes no type, although this file is MIME text and the earlier ones were .msg
    // files: the same operation has to read both.
    DispatchDriver fromMime(
        m_session.Invoke(id::kSessionMessageFromFile, InvokeKind::Method, {mimePath, false}).AsObject());
    EXPECT_EQ(mailobj::MessageOf(fromMime.Object())->properties.GetText(mail::pid::kSubject), L"Hello");
    DispatchDriver importedMime(items.Invoke(id::kItemsAdd, InvokeKind::Method, {L""}).AsObject());
    importedMime.Invoke(id::kMessageImport, InvokeKind::Method, {mimePath, id::kSaveAsRfc822});
    EXPECT_EQ(mailobj::MessageOf(importedMime.Object())->properties.GetText(mail::pid::kSubject), L"Hello");
    EXPECT_FALSE(ErrorOf([&] {
                     message.Invoke(id::kMessageSaveAs, InvokeKind::Method, {path, std::int32_t{77}});
                 }).empty());
    EXPECT_FALSE(ErrorOf([&] {
                     message.Invoke(id::kMessageSaveAs, InvokeKind::Method,
                                    {folder.Path() + L"/no/such/dir/x.msg", id::kSaveAsMsgUnicode});
                 }).empty());
    EXPECT_EQ(ErrorOf([&] { message.Invoke(0x999, InvokeKind::Method); }), L"Unknown name.");
    EXPECT_FALSE(ErrorOf([&] { message.Invoke(id::kMessageSaveAs, InvokeKind::Method, {path}); }).empty());
    EXPECT_FALSE(ErrorOf([&] {
                     m_session.Invoke(id::kSessionMessageFromFile, InvokeKind::Method,
                                      {folder.Path() + L"/none.msg", false});
                 }).empty());
    EXPECT_FALSE(ErrorOf([&] {
                     m_session.Invoke(id::kSessionLogon, InvokeKind::Method,
                                      {L"Outlook", L"", std::int32_t{1}, std::int32_t{1}, std::int32_t{0},
                                       std::int32_t{1}});
                 }).empty());
}

// Writer threads, each with objects of its own, import into one folder at once.
TEST_F(MailObjects, SeveralThreadsSaveIntoOneFolder) {
    // Made before the threads start, so that the writers share a folder that exists already and
    // compete only in adding messages.
    DispatchDriver inbox(
        Folders(m_root).Invoke(id::kFoldersAdd, InvokeKind::Method, {L"Inbox", L"IPF.Note"}).AsObject());
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // The folder object is captured by value, so each thread holds its own reference and wraps
        // it in drivers of its own; the drivers themselves are not shared. An exception that left
        // this function would end the whole test program.
        writers.emplace_back([this, folder = inbox.Object()] {
            DispatchDriver target(folder);
            DispatchDriver items(target.Invoke(id::kFolderItems, InvokeKind::PropertyGet).AsObject());
            for (int i = 0; i < 50; ++i) {
                DispatchDriver item(
                    items.Invoke(id::kItemsAdd, InvokeKind::Method, {L"IPM.Post"}).AsObject());
                item.Invoke(id::kMessageSave, InvokeKind::Method);
                // The second way into the folder: a copy that needs no save. Each round thus adds
                // two messages, by two different operations.
                DispatchDriver(
                    mailobj::NewMessageObject(m_state, nullptr, std::make_shared<mail::MailMessage>(), false))
                    .Invoke(id::kMessageCopyTo, InvokeKind::Method, {folder});
            }
        });
    }
    for (auto& writer : writers) writer.join();
    DispatchDriver items = Items(inbox);
    // 4 threads with 50 rounds of 2 messages give 400. An addition lost between two threads would
    // make the count smaller.
    EXPECT_EQ(Count(items), 400);
}

// A message without any property, recipient or attachment is written in every save-as type.
TEST_F(MailObjects, AnEmptyMessageIsSavedInEveryType) {
    testsupport::TempFolder folder;
    DispatchDriver message(
        mailobj::NewMessageObject(m_state, nullptr, std::make_shared<mail::MailMessage>(), false));
    for (const std::int32_t type :
         {id::kSaveAsMsgUnicode, id::kSaveAsMsg, id::kSaveAsRfc822, id::kSaveAsRtf, id::kSaveAsHtml,
          id::kSaveAsVCard, id::kSaveAsVCalendar, id::kSaveAsICalendar}) {
        // The name is just the type's number, without an extension, so the format can only come
        // from the type argument. It also keeps the eight files apart.
        const std::wstring path = folder.Path() + L"/" + std::to_wstring(type);
        EXPECT_EQ(ErrorOf([&] {
                      message.Invoke(id::kMessageSaveAs, InvokeKind::Method, {path, type});
                  }),
                  L"")
            << type;
        EXPECT_FALSE(testsupport::ReadFileBytes(path).empty()) << type;
    }
}

// Writer threads, as the list-save worker and the export writers run them, each save their own
// message in every save-as type at once, without any set-up of their own.
TEST_F(MailObjects, SeveralThreadsSaveInEveryTypeAtOnce) {
    testsupport::TempFolder folder;
    const std::int32_t types[] = {id::kSaveAsMsgUnicode, id::kSaveAsMsg,      id::kSaveAsRfc822,
                                  id::kSaveAsRtf,        id::kSaveAsHtml,     id::kSaveAsVCard,
                                  id::kSaveAsVCalendar,  id::kSaveAsICalendar};
    std::vector<std::thread> writers;
    // One text for each thread, sized before the threads start: each writes only its own element,
    // so no lock is needed. The main thread reads them after the joins.
    std::vector<std::wstring> errors(4);
    for (int t = 0; t < 4; ++t) {
        // The thread number is copied because the loop goes on changing t. The rest is taken by
        // reference and outlives the threads, which are joined before the test ends.
        writers.emplace_back([&, t] {
            auto source = std::make_shared<mail::MailMessage>();
            // Threads 1 and 3 save appointments, 0 and 2 notes, so different message classes go
            // through the writers at the same moment. The subject has letters outside ASCII, so
            // text conversion runs in parallel as well.
            source->properties.SetUnicode(mail::pid::kMessageClass, t % 2 ? L"IPM.Appointment" : L"IPM.Note");
            source->properties.SetUnicode(mail::pid::kSubject, L"Grüße " + std::to_wstring(t));
            source->properties.SetUnicode(mail::pid::kBody, L"Text\r\nmore text");
            DispatchDriver message(mailobj::NewMessageObject(m_state, nullptr, source, false));
            for (int round = 0; round < 5; ++round) {
                for (const std::int32_t type : types) {
                    // Thread, type and round make every path unique: 4 × 8 × 5 = 160 files. A
                    // repeated path would be refused, since a save doesn't replace a file.
                    const std::wstring path = folder.Path() + L"/" + std::to_wstring(t) + L"-" +
                                              std::to_wstring(type) + L"-" + std::to_wstring(round);
                    // Texts are appended, so an error in an early round is still there after later
                    // rounds succeed. Catching it here also keeps it from leaving the thread.
                    errors[t] += ErrorOf([&] {
                        message.Invoke(id::kMessageSaveAs, InvokeKind::Method, {path, type});
                    });
                }
            }
        });
    }
    for (auto& writer : writers) writer.join();
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(errors[t], L"") << t;
        for (const std::int32_t type : types) {
            for (int round = 0; round < 5; ++round) {
                const auto bytes =
                    testsupport::ReadFileBytes(folder.Path() + L"/" + std::to_wstring(t) + L"-" +
                                               std::to_wstring(type) + L"-" + std::to_wstring(round));
                EXPECT_GT(bytes.size(), 20u) << t << " " << type << " " << round;
            }
        }
    }
}

// A save never replaces what is at its path: a file (the user's own, or one saved a moment
// before) stays as it was, a link stays a link, and no partial file is left beside them.
TEST_F(MailObjects, SavingNeverReplacesAFile) {
    testsupport::TempFolder folder;
    testsupport::TempFolder elsewhere;
    DispatchDriver message(
        mailobj::NewMessageObject(m_state, nullptr, std::make_shared<mail::MailMessage>(), false));
    const std::wstring own = folder.WriteFile(L"own.msg", {'m', 'i', 'n', 'e'});
    // The link points to a file that doesn't exist. A save that followed it would create that
    // target in the other folder, which is checked to be empty at the end.
    ASSERT_EQ(
        ::symlink((elsewhere.NativePath() + "/target").c_str(), (folder.NativePath() + "/link.eml").c_str()),
        0);
    const std::wstring link = folder.Path() + L"/link.eml";
    const std::wstring saved = folder.Path() + L"/saved.rtf";
    message.Invoke(id::kMessageSaveAs, InvokeKind::Method, {saved, id::kSaveAsRtf});
    const auto first = testsupport::ReadFileBytes(saved);

    // The third case asks for HTML at the path where RTF was just saved: another type doesn't make
    // the path free. The link counts as taken even though its target is missing.
    const std::pair<std::wstring, std::int32_t> taken[] = {
        {own, id::kSaveAsMsgUnicode}, {link, id::kSaveAsRfc822}, {saved, id::kSaveAsHtml}};
    for (const auto& [path, type] : taken) {
        EXPECT_EQ(ErrorOf([&] {
                      message.Invoke(id::kMessageSaveAs, InvokeKind::Method, {path, type});
                  }),
                  L"The file \"" + path + L"\" was not written: a file of that name is there already.");
    }
    EXPECT_EQ(testsupport::ReadFileBytes(own), (std::vector<std::uint8_t>{'m', 'i', 'n', 'e'}));
    EXPECT_EQ(testsupport::ReadFileBytes(saved), first);
    EXPECT_TRUE(platform::ListDirectory(elsewhere.Path()).empty());
    // Just own.msg, link.eml and saved.rtf: a partial file left by a refused save would be a
    // fourth entry.
    EXPECT_EQ(platform::ListDirectory(folder.Path()).size(), 3u);
}

// Partial files a killed save left are removed by the first save of this process into their
// folder; nothing of another shape, no link and no folder goes, and no link is followed.
TEST_F(MailObjects, TheFirstSaveIntoAFolderRemovesPartialFilesLeftThere) {
    // Must be a folder that no save of this process has gone into yet, since the removal happens
    // only at the first one.
    testsupport::TempFolder folder;
    testsupport::TempFolder elsewhere;
    const std::wstring guid = L"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
    const std::wstring left = L"." + guid + L".part";
    folder.WriteFile(left, {1});
    // The same name with lower-case hex digits has to go too.
    folder.WriteFile(L".{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}.part", {1});
    // Each name misses the shape in one way: something after the extension, something before the
    // dot, a longer extension, a G that is no hex digit, no dot before "part", and a hyphen one
    // place too late.
    const std::wstring kept[] = {L"." + guid + L".part.bak", L"x." + guid + L".part",
                                 L"." + guid + L".parts",    L".{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1FG}.part",
                                 L"." + guid + L"part",      L".{0F1E2D3C-4B5A-6978-8796A-5B4C3D2E1F0}.part"};
    for (const std::wstring& name : kept) folder.WriteFile(name, {2});
    // These two names have the right shape, so only what they are, a link and a folder, keeps
    // them.
    const std::wstring linkName = L".{11111111-2222-3333-4444-555555555555}.part";
    const std::wstring folderName = L".{66666666-7777-8888-9999-AAAAAAAAAAAA}.part";
    const std::wstring target = elsewhere.WriteFile(L"target", {3});
    ASSERT_EQ(::symlink(platform::Utf8FromWide(target).c_str(),
                        platform::Utf8FromWide(folder.Path() + L"/" + linkName).c_str()),
              0);
    ASSERT_TRUE(platform::CreateDirectoryLevel(folder.Path() + L"/" + folderName));

    DispatchDriver message(
        mailobj::NewMessageObject(m_state, nullptr, std::make_shared<mail::MailMessage>(), false));
    message.Invoke(id::kMessageSaveAs, InvokeKind::Method, {folder.Path() + L"/a.eml", id::kSaveAsRfc822});
    std::set<std::wstring> names;
    for (const auto& entry : platform::ListDirectory(folder.Path())) names.insert(entry.name);
    // The six near misses, the link, the folder and the new a.eml make nine names. Comparing whole
    // sets shows both that the two partial files are gone and that nothing else is missing or left
    // over.
    std::set<std::wstring> expected(std::begin(kept), std::end(kept));
    expected.insert({linkName, folderName, L"a.eml"});
    EXPECT_EQ(names, expected);
    // Had the link been followed, the file behind it would have been removed or changed.
    EXPECT_EQ(testsupport::ReadFileBytes(target), std::vector<std::uint8_t>{3});

    // Once per folder: a partial file that turns up later may be one that another save is writing.
    folder.WriteFile(left, {1});
    message.Invoke(id::kMessageSaveAs, InvokeKind::Method, {folder.Path() + L"/b.eml", id::kSaveAsRfc822});
    EXPECT_TRUE(platform::PathExists(folder.Path() + L"/" + left));
}

}  // namespace
