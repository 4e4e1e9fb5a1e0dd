// A main program brought up for one test: the application object over the built libraries (or a
// folder with only some of them), its main window, answered boxes and a dialog script; and
// helpers that add and close stores through the real dialogs.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/browse/frame/HarrowmereApp.h"
#include "app/browse/frame/MainFrame.h"
#include "app/browse/stores/DlgAddPstFile.h"
#include "app/browse/stores/FoldersTree.h"
#include "app/model/ItemRowIds.h"
#include "shared/SingleInstanceGuard.h"
#include "tests/app/browse/GuiTestSupport.h"
#include "tests/support/TestSupport.h"

namespace guitest {

// The folder that holds the program and links to its libraries and the decoder.
std::wstring ProgramFolder();
// A folder with links to the named files of the program's folder only.
std::wstring FolderWith(const testsupport::TempFolder& folder, std::initializer_list<const char*> names);
// The first node below the item (at any depth, depth first) with the text; not ok when none.
wxTreeItemId FindNode(const CSCFoldersTree& tree, const wxTreeItemId& under, const std::wstring& text);
// A message of a folder as the parser library reads it.
struct LibraryMessage {
    std::wstring subject;
    std::wstring senderName;
    std::wstring date;
    ItemRowIds ids;
    std::vector<std::wstring> recipientNames;
    std::vector<std::wstring> attachmentNames;
};
// The messages of the folder at the path of names below the store's node, in listing order, as
// the library lists and reads them. Run before the program starts: the library's stores are
// shared by the whole process.
std::vector<LibraryMessage> LibraryFolder(const std::wstring& store, const std::vector<std::wstring>& path,
                                          const std::wstring& tempFolder);
// The tree below the item as indented lines of text.
std::wstring Outline(const CSCFoldersTree& tree, const wxTreeItemId& item);

class BrowseTest : public testing::Test {
protected:
    // Brings the program up; the add-store dialog that opens at start is cancelled (after the
    // action, when one is given, has run on it).
    void StartProgram(const std::wstring& libraryFolder = ProgramFolder(),
                      std::function<void(CDlgAddPstFile&)> atStart = {});
    void TearDown() override;
    // Adds the store through the add dialog (and the progress dialog, left to run).
    void AddStore(const std::wstring& path, bool advanced = false);
    CMainFrame& Frame() { return *m_app->MainFrame(); }
    CSCFoldersTree& Tree() { return *Frame().FolderTree(); }

    testsupport::TempFolder m_temp;
    BoxAnswers m_boxes;
    DialogScript m_script;
    std::unique_ptr<CHarrowmereApp> m_app;
    std::unique_ptr<CSingleInstanceGuard> m_guard;
};

}  // namespace guitest
