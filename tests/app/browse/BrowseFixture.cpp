#include "tests/app/browse/BrowseFixture.h"

#include <unistd.h>

#include "app/browse/DlgAddPstFile.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "shared/FileHelpers.h"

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

std::wstring Outline(const CSCFoldersTree& tree, const wxTreeItemId& item) {
    std::wstring out;
    OutlineOf(tree, item, 0, out);
    return out;
}

void BrowseTest::StartProgram(const std::wstring& libraryFolder) {
    SetWindowSystemReady(false);
    m_app =
        std::make_unique<CHarrowmereApp>(libraryFolder, platform::JoinPath(m_temp.Path(), L"settings.conf"));
    m_guard = std::make_unique<CSingleInstanceGuard>(L"harrowmere-test-" + NewGuidString());
    bool addDialogShown = false;
    m_script.When<CDlgAddPstFile>([&addDialogShown](CDlgAddPstFile& dialog) {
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
