/*
 * Flattens a source folder tree into a list of steps, each holding copies of what a run needs from
 * its node. A step then forms its display path and makes its target folder from those copies,
 * without the tree.
 */
#include "app/browse/wizards/SourceFolderSteps.h"

#include "app/browse/wizards/SourceFolderTree.h"
#include "app/model/FolderPath.h"
#include "app/model/MainFileHelpers.h"

void CollectSteps(const CSourceFolderTree& tree, const wxTreeItemId& parent,
                  std::vector<SourceFolderStep>& steps, int depth) {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree.GetFirstChild(parent, cookie); child.IsOk();
         child = tree.GetNextChild(parent, cookie)) {
        SourceFolderStep step;
        step.ticked = tree.IsChecked(child);
        step.isFolder = tree.IsFolderItem(child);
        step.depth = depth;
        step.linked = tree.LinkedHandle(child);
        step.folderPath = tree.GetFolderPath(child, step.classPath);
        // Stored before the recursion, which gives the pre-order: A with sub-folder B, then C,
        // becomes A (1), B (2), C (1). Unticked nodes are stored too.
        steps.push_back(std::move(step));
        CollectSteps(tree, child, steps, depth + 1);
    }
}

std::wstring SourceFolderStep::DisplayPath() const { return DisplayFolderPath(folderPath); }

std::wstring SourceFolderStep::MakeTargetFolder(const std::wstring& rootFolder, bool byFolderName) const {
    // Store-root nodes have an empty path, so they use the root folder even with byFolderName.
    if (!byFolderName || folderPath.empty()) return CreateSubFolderChain(rootFolder);
    return CreateSubFolderChainUnder(rootFolder, FolderSubPath(folderPath));
}
