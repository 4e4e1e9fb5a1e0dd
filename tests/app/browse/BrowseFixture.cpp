#include "tests/app/browse/BrowseFixture.h"

#include <unistd.h>

#include "app/browse/stores/DlgAddPstFile.h"
#include "app/model/ParserLibrary.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "shared/CMessageInfo.h"
#include "shared/CSCAttachment.h"
#include "shared/CSCPropertySet.h"
#include "shared/CSCRecipient.h"
#include "shared/FileHelpers.h"
#include "shared/ParserProtocol.h"
#include "tests/support/RecordingTree.h"
#include "tests/support/RecordingWindow.h"

namespace guitest {

std::wstring ProgramFolder() { return platform::WideFromUtf8(QUINTARO_PROGRAM_FOLDER); }

std::wstring FolderWith(const testsupport::TempFolder& folder, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const std::string from =
            platform::Utf8FromWide(platform::JoinPath(ProgramFolder(), platform::WideFromUtf8(name)));
        const std::string to = folder.NativePath() + "/" + name;
        char target[4096];
        const ssize_t length = ::readlink(from.c_str(), target, sizeof target - 1);
        const std::string real = length > 0 ? std::string(target, static_cast<std::size_t>(length)) : from;
        EXPECT_EQ(::symlink(real.c_str(), to.c_str()), 0) << to;
    }
    return folder.Path();
}

namespace {

void OutlineOf(const CSCFoldersTree& tree, const wxTreeItemId& item, int depth, std::wstring& out) {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree.GetFirstChild(item, cookie); child.IsOk();
         child = tree.GetNextChild(item, cookie)) {
        out += std::wstring(static_cast<std::size_t>(depth) * 2, L' ') + tree.TextOf(child) + L"\n";
        OutlineOf(tree, child, depth + 1, out);
    }
}

}  // namespace

std::vector<LibraryMessage> LibraryFolder(const std::wstring& store, const std::vector<std::wstring>& path,
                                          const std::wstring& tempFolder) {
    std::vector<LibraryMessage> messages;
    CParserLibrary parser(ProgramFolder());
    EXPECT_TRUE(parser.OpenPSTFile(store, tempFolder, false));
    {
        testsupport::RecordingWindow items(
            [&](const testsupport::RecordedMessage& message) -> platform::LResult {
                if (message.message == UM_PST_ITEM && message.wparam == PST_ITEM_RECORD &&
                    message.lparam != 0) {
                    const auto& record = *reinterpret_cast<const CSCPropertySet*>(message.lparam);
                    messages.push_back(
                        {record.GetString(0x0037),
                         record.GetString(0x0C1A),
                         record.GetMessageDateText(L"%a %m/%d/%Y %I:%M %p", 1),
                         {record.m_nodeId, record.m_dataBlockId, record.m_subnodeBlockId, record.m_recovered},
                         {},
                         {}});
                }
                return 0;
            });
        testsupport::RecordingWindow progress;
        testsupport::RecordingTree tree;
        platform::TreeItemHandle folder = tree.AddRoot(store);
        parser.FillAllPstFolderInTree(tree.Handle(), folder, platform::WindowHandle::Null,
                                      platform::WindowHandle::Null);
        for (const std::wstring& name : path) folder = tree.Find(folder, name);
        parser.SetPSTParentGUI(items.Handle(), progress.Handle());
        parser.GetAllPSTItemFromFolder(folder);
    }
    for (LibraryMessage& message : messages) {
        CMessageInfo record;
        parser.GetPSTMessageInformation(message.ids.subnodeBlockId, message.ids.dataBlockId,
                                        message.ids.nodeId, &record, message.ids.recovered ? 1 : 0);
        if (const CSCRecipientList* recipients = record.GetRecipients()) {
            for (int i = 0; i < recipients->GetCount(); ++i) {
                if (const CSCRecipient* recipient = recipients->GetAt(i)) {
                    std::wstring name, type, address;
                    std::int32_t kind = 0;
                    recipient->GetDetails(name, type, address, kind);
                    message.recipientNames.push_back(name);
                }
            }
        }
        if (const CSCAttachmentList* attachments = record.GetAttachments()) {
            for (int i = 0; i < attachments->GetCount(); ++i) {
                if (const CSCAttachment* attachment = attachments->GetAt(i))
                    message.attachmentNames.push_back(attachment->GetFileName());
            }
        }
        parser.RelesePSTData(&record);
    }
    parser.ClosePSTFile(store);
    return messages;
}

wxTreeItemId FindNode(const CSCFoldersTree& tree, const wxTreeItemId& under, const std::wstring& text) {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree.GetFirstChild(under, cookie); child.IsOk();
         child = tree.GetNextChild(under, cookie)) {
        if (tree.TextOf(child) == text) return child;
        if (const wxTreeItemId found = FindNode(tree, child, text); found.IsOk()) return found;
    }
    return wxTreeItemId();
}

std::wstring Outline(const CSCFoldersTree& tree, const wxTreeItemId& item) {
    std::wstring out;
    OutlineOf(tree, item, 0, out);
    return out;
}

void BrowseTest::StartProgram(const std::wstring& libraryFolder,
                              std::function<void(CDlgAddPstFile&)> atStart) {
    SetWindowSystemReady(false);
    m_app =
        std::make_unique<CHarrowmereApp>(libraryFolder, platform::JoinPath(m_temp.Path(), L"settings.conf"));
    m_guard = std::make_unique<CSingleInstanceGuard>(L"harrowmere-test-" + NewGuidString());
    bool addDialogShown = false;
    m_script.When<CDlgAddPstFile>([&addDialogShown, atStart](CDlgAddPstFile& dialog) {
        if (atStart) atStart(dialog);
        addDialogShown = true;
        ClickButton(&dialog, wxID_CANCEL);
    });
    ASSERT_TRUE(m_app->InitInstance(*m_guard));
    ASSERT_TRUE(PumpUntil([&] { return addDialogShown; }));
    PumpFor(std::chrono::milliseconds(50));
}

void BrowseTest::TearDown() {
    if (m_app && m_app->MainFrame() != nullptr) {
        CMainFrame* frame = m_app->MainFrame();
        frame->Destroy();
        PumpUntil([frame] {
            for (wxWindow* window : wxTopLevelWindows) {
                if (window == frame) return false;
            }
            return true;
        });
    }
    if (m_app) m_app->ExitInstance();
    m_app.reset();
}

void BrowseTest::AddStore(const std::wstring& path, bool advanced) {
    bool done = false;
    m_script.When<CDlgAddPstFile>([&](CDlgAddPstFile& dialog) {
        dialog.m_storePath = path;
        dialog.m_tempFolder = m_temp.Path();
        dialog.m_advancedMode = advanced;
        dialog.ShowFields();
        ClickButton(&dialog, wxID_OK);
    });
    Frame().CallAfter([&] {
        Frame().OnAddPstFile();
        done = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return done; }));
}

}  // namespace guitest
