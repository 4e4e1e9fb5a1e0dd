// The nodes of a source folder tree (the wizards' and the search dialog's check-box copy of a
// store's branch) as a run visits them: taken on the GUI thread before the run's worker starts,
// in pre-order (a node before its sub-folders), so that the worker never touches the tree.
#pragma once

#include <wx/treectrl.h>

#include <string>
#include <vector>

#include "platform/TreeControl.h"

class CSourceFolderTree;

// One node of the source tree below its root, in the order the run visits them.
struct SourceFolderStep {
    bool ticked = false;
    bool isFolder = false;              // a folder item (store-root nodes are not)
    int depth = 1;                      // 1 for a child of the root, 2 below it, ...
    platform::TreeItemHandle linked{};  // the main tree's node: what the library lists
    std::wstring folderPath;            // names joined by the folder path token
    std::wstring classPath;             // the folder classes, joined the same way
    std::wstring DisplayPath() const;   // the folder path with "/" for the token
    // The folder this folder's files go to, made on disk: rootFolder itself, or with byFolderName
    // the levels of the folder path below it (FolderSubPath). Empty when it can't be made inside
    // rootFolder.
    std::wstring MakeTargetFolder(const std::wstring& rootFolder, bool byFolderName) const;
};

// The nodes below the item (not the item itself) in the order the run visits them.
void CollectSteps(const CSourceFolderTree& tree, const wxTreeItemId& parent,
                  std::vector<SourceFolderStep>& steps, int depth = 1);
