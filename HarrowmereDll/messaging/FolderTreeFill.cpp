// Inserts the store's folder hierarchy into the caller's tree control in one of three layouts
// (PST, OST, plain), tags each item with its kind, makes folders with items bold, and pairs
// every inserted item with its folder record so that later calls can name a folder by its item.
#include "HarrowmereDll/CKRPstParcer.h"
#include "platform/Text.h"

namespace {

constexpr int kImagePersonalFolders = 12;
constexpr int kImageOtherFolders = 13;
constexpr int kImageOtherFolder = 10;
const std::wstring kPersonalFolders = L"Personal Folders";
const std::wstring kOtherFolders = L"Other Folders";
const std::wstring kSubtreeName = L"IPM_SUBTREE";

// A record directly under the root counts whatever its name is. Otherwise the name must match
// exactly, including letter case.
bool IsSubtreeRecord(const ST_FOLDER_DETAILS& record) {
    return record.parentNodeId == kRootFolderNid || record.displayName == kSubtreeName;
}

}  // namespace

// The whole name must match, in any letter case: "inbox" gives 3, "Inbox 2" gives 10.
int FolderImageByName(const std::wstring& name) {
    const std::wstring upper = platform::ToUpper(name);
    if (upper == L"INBOX") return 3;
    if (upper == L"DELETED ITEMS") return 9;
    if (upper == L"DRAFTS") return 2;
    if (upper == L"OUTBOX") return 6;
    if (upper == L"SENT ITEMS") return 7;
    return kImageOtherFolder;
}

// The class is searched for a fragment and wins over the name: "IPF.Appointment" gives 1 even for
// a folder called Inbox. A class such as "IPF.Note" matches none of them and leaves the choice to
// the name.
int FolderImageIndex(const std::wstring& name, const std::wstring& containerClass) {
    const std::wstring upper = platform::ToUpper(containerClass);
    if (upper.find(L"IPF.TASK") != std::wstring::npos) return 8;
    if (upper.find(L"IPF.CONTACT") != std::wstring::npos) return 11;
    if (upper.find(L"IPF.APPOINT") != std::wstring::npos) return 1;
    if (upper.find(L"IPF.STICKY") != std::wstring::npos) return 5;
    if (upper.find(L"IPF.JOURNA") != std::wstring::npos) return 4;
    if (name.empty()) return kImageOtherFolder;
    return FolderImageByName(name);
}

platform::TreeItemHandle CKRPstParcer::InsertFolderItem(platform::WindowHandle tree,
                                                        platform::TreeItemHandle parent,
                                                        ST_FOLDER_DETAILS& record, bool nameForImage,
                                                        std::int64_t itemData) {
    // An empty name switches the lookup by name off, so that only the class picks the image.
    const int image =
        FolderImageIndex(nameForImage ? record.displayName : std::wstring(), record.containerClass);
    const platform::TreeItemHandle item =
        platform::TreeInsertSorted(tree, parent, record.displayName, image, image);
    platform::TreeSetItemData(tree, item, itemData);
    if (record.contentCount > 0) platform::TreeSetBold(tree, item, true);
    // The pairing keeps the record's address, so the record must stay alive as long as its item
    // can be looked up.
    m_folders.Pair(item, &record);
    // Comes after the insert, when the parent has a child to show.
    platform::TreeExpand(tree, platform::TreeGetParent(tree, item));
    return item;
}

// Unlike a folder item, a group item is not paired, so looking it up finds no record unless the
// caller pairs it.
platform::TreeItemHandle CKRPstParcer::InsertGroupItem(platform::WindowHandle tree,
                                                       platform::TreeItemHandle parent,
                                                       const std::wstring& text, int image,
                                                       std::int64_t itemData) {
    const platform::TreeItemHandle item = platform::TreeInsertSorted(tree, parent, text, image, image);
    platform::TreeSetItemData(tree, item, itemData);
    return item;
}

// Inserts what lies below the record, not the record itself. The result tells whether at least one
// direct child was inserted; FillPstFolderTree and InsertOstFolderBranch rely on it to decide
// whether the record needs an item of its own.
bool CKRPstParcer::InsertFolderBranch(ST_FOLDER_DETAILS& record, platform::WindowHandle tree,
                                      platform::TreeItemHandle parentItem, int nameImages) {
    // Depth first, each child followed by its own children; an explicit stack keeps deep
    // hierarchies off the call stack.
    struct Frame {
        ST_FOLDER_DETAILS* record;
        platform::TreeItemHandle item;
        int nameImages;
        // Index of the child to take next, so that a frame resumes where it left off once a
        // child's subtree is done.
        std::size_t next;
    };
    std::vector<Frame> stack{{&record, parentItem, nameImages, 0}};
    bool insertedChild = false;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next >= frame.record->children.size()) {
            stack.pop_back();
            continue;
        }
        if (ShouldStop()) return insertedChild;
        ST_FOLDER_DETAILS* child = frame.record->children[frame.next++].get();
        // No frame is pushed for a child that already has an item, so everything below it is
        // passed over too.
        if (m_folders.IsPaired(child)) continue;
        const platform::TreeItemHandle item =
            InsertFolderItem(tree, frame.item, *child, frame.nameImages == 1, TREE_ITEM_FOLDER);
        // A single frame means the child belongs to the starting record. This has to be tested
        // before the push below.
        if (stack.size() == 1) insertedChild = true;
        // The push may move the frames, so `frame` must not be used after it. The 0 limits images
        // by name to the first level: with nameImages 1, a direct child "Drafts" of no special
        // class gets 2, a "Drafts" below it gets 10.
        stack.push_back({child, item, 0, 0});
    }
    return insertedChild;
}

platform::TreeItemHandle CKRPstParcer::OtherFoldersItem(platform::WindowHandle tree,
                                                        platform::TreeItemHandle personal,
                                                        platform::TreeItemHandle& other) {
    // Created on first use, so a tree without such folders shows no empty group. The caller's
    // variable carries the handle from one record to the next.
    if (other == platform::TreeItemHandle::Null) {
        other = InsertGroupItem(tree, personal, kOtherFolders, kImageOtherFolders, TREE_ITEM_OTHER_FOLDERS);
        platform::TreeExpand(tree, platform::TreeGetParent(tree, other));
    }
    return other;
}

// The plain layout: each top-level record gets an item of its own, with its children below that
// item.
std::uint64_t CKRPstParcer::FillFolderTree(platform::WindowHandle tree, platform::TreeItemHandle parentItem) {
    const platform::TreeItemHandle personal =
        InsertGroupItem(tree, parentItem, kPersonalFolders, kImagePersonalFolders, TREE_ITEM_STORE_ROOT);
    platform::TreeItemHandle other = platform::TreeItemHandle::Null;
    for (const auto& recordPtr : m_folders.TopLevel()) {
        if (ShouldStop()) break;
        ST_FOLDER_DETAILS& record = *recordPtr;
        if (m_folders.IsPaired(&record)) continue;
        const platform::TreeItemHandle under =
            IsSubtreeRecord(record) ? personal : OtherFoldersItem(tree, personal, other);
        const platform::TreeItemHandle item = InsertFolderItem(tree, under, record, true, TREE_ITEM_FOLDER);
        InsertFolderBranch(record, tree, item, 1);
    }
    return static_cast<std::uint64_t>(personal);
}

// The PST layout leaves out the item of a subtree record and hangs its children directly under
// "Personal Folders".
std::uint64_t CKRPstParcer::FillPstFolderTree(platform::WindowHandle tree,
                                              platform::TreeItemHandle parentItem) {
    const platform::TreeItemHandle personal =
        InsertGroupItem(tree, parentItem, kPersonalFolders, kImagePersonalFolders, TREE_ITEM_STORE_ROOT);
    platform::TreeItemHandle other = platform::TreeItemHandle::Null;
    for (const auto& recordPtr : m_folders.TopLevel()) {
        if (ShouldStop()) break;
        ST_FOLDER_DETAILS& record = *recordPtr;
        if (m_folders.IsPaired(&record)) continue;
        if (IsSubtreeRecord(record)) {
            platform::TreeExpand(tree, platform::TreeGetParent(tree, personal));
            // False when no child was inserted, as for a record without children. The record then
            // gets its own item under "Other Folders" below, so that it still appears in the tree.
            if (InsertFolderBranch(record, tree, personal, 1)) {
                // "Personal Folders" stands for the record whose children it shows, so that the
                // record's own messages can be listed through it.
                if (m_folders.FindByTreeItem(personal) == nullptr) m_folders.PairItemOnly(personal, &record);
                continue;
            }
        }
        const platform::TreeItemHandle item =
            InsertFolderItem(tree, OtherFoldersItem(tree, personal, other), record, true, TREE_ITEM_FOLDER);
        InsertFolderBranch(record, tree, item, 1);
    }
    return static_cast<std::uint64_t>(personal);
}

// Sorts the children of one top-level record: a subtree child is replaced by its own children, the
// rest go under "Other Folders". AddFolder never places a folder whose parent is kRootFolderNid
// under another record, so for children it placed the name alone decides.
void CKRPstParcer::InsertOstFolderBranch(ST_FOLDER_DETAILS& record, platform::WindowHandle tree,
                                         platform::TreeItemHandle item) {
    // Local to the call, so each top-level record gets its own group.
    platform::TreeItemHandle other = platform::TreeItemHandle::Null;
    for (const auto& childPtr : record.children) {
        if (ShouldStop()) return;
        ST_FOLDER_DETAILS& child = *childPtr;
        if (m_folders.IsPaired(&child)) continue;
        if (IsSubtreeRecord(child)) {
            platform::TreeExpand(tree, platform::TreeGetParent(tree, item));
            if (InsertFolderBranch(child, tree, item, 1)) continue;
        }
        if (other == platform::TreeItemHandle::Null) {
            other = InsertGroupItem(tree, item, kOtherFolders, kImageOtherFolders, TREE_ITEM_OTHER_FOLDERS);
        }
        const platform::TreeItemHandle childItem =
            InsertFolderItem(tree, other, child, true, TREE_ITEM_FOLDER);
        // With 0, folders below this child get their image from the class alone, while the
        // children of a subtree record above also get it by name.
        InsertFolderBranch(child, tree, childItem, 0);
    }
}

// The OST layout has no "Personal Folders" item. The top-level records sit directly under the
// caller's item, tagged as store roots, so there is no single item to return and the result is 0.
std::uint64_t CKRPstParcer::FillOstFolderTree(platform::WindowHandle tree,
                                              platform::TreeItemHandle parentItem) {
    for (const auto& recordPtr : m_folders.TopLevel()) {
        if (ShouldStop()) break;
        ST_FOLDER_DETAILS& record = *recordPtr;
        if (m_folders.IsPaired(&record)) continue;
        const platform::TreeItemHandle item =
            InsertFolderItem(tree, parentItem, record, true, TREE_ITEM_STORE_ROOT);
        InsertOstFolderBranch(record, tree, item);
    }
    return 0;
}
