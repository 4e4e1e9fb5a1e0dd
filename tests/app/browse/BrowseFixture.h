// A main program brought up for one test: the application object over the built libraries (or a
// folder with only some of them), its main window, answered boxes and a dialog script; and
// helpers that add and close stores through the real dialogs.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/browse/FoldersTree.h"
#include "app/browse/HarrowmereApp.h"
#include "app/browse/MainFrame.h"
#include "shared/SingleInstanceGuard.h"
#include "tests/app/browse/GuiTestSupport.h"
#include "tests/support/TestSupport.h"

namespace guitest {

// The folder that holds the program and links to its libraries and the decoder.
std::wstring ProgramFolder();
// A folder with links to the named files of the program's folder only.
std::wstring FolderWith(const testsupport::TempFolder& folder, std::initializer_list<const char*> names);
// The tree below the item as indented lines of text.
std::wstring Outline(const CSCFoldersTree& tree, const wxTreeItemId& item);

class BrowseTest : public testing::Test {
protected:
    // Brings the program up; the add-store dialog that opens at start is cancelled.
    void StartProgram(const std::wstring& libraryFolder = ProgramFolder());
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
