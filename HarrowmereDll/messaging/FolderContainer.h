// The folder hierarchy of one open store: folder records placed under their parents, folders
// whose parent is not known yet (orphans), and the tree items that the tree fill paired with
// the records. Every walk over the hierarchy is iterative, so a damaged store that chains
// folders very deep cannot exhaust the stack.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/TreeControl.h"

// NID of the store's root folder: the parent of every top-level folder.
inline constexpr std::uint32_t kRootFolderNid = 0x122;

// One folder of a store.
struct ST_FOLDER_DETAILS {
    std::wstring displayName;        // PR_DISPLAY_NAME
    std::wstring containerClass;     // PR_CONTAINER_CLASS, e.g. "IPF.Note"
    std::wstring thirdText;          // empty when read from a store; carried through snapshots
    std::uint32_t contentCount = 0;  // PR_CONTENT_COUNT
    std::uint64_t nodeId = 0;        // the folder's NID (32 bits used)
    std::uint32_t parentNodeId = 0;  // NID of the parent; kRootFolderNid for top-level folders
    std::vector<std::unique_ptr<ST_FOLDER_DETAILS>> children;  // owned, in the order added

    ST_FOLDER_DETAILS() = default;
    ST_FOLDER_DETAILS(const ST_FOLDER_DETAILS&) = delete;
    ST_FOLDER_DETAILS& operator=(const ST_FOLDER_DETAILS&) = delete;
    ~ST_FOLDER_DETAILS() { Clear(); }

    // Deletes the children, empties the texts and zeroes the numbers.
    void Clear();
};

using FolderList = std::vector<std::unique_ptr<ST_FOLDER_DETAILS>>;

// True when some record with NID parentNid in the subtree of `record` (itself included) has a
// child whose name equals `name` without regard to case.
bool FolderHasChildNamed(const ST_FOLDER_DETAILS& record, std::uint32_t parentNid, const std::wstring& name);
// Appends a new empty child to the first record with NID parentNid in the subtree of `record`
// (depth first, itself first) and returns it; null when there is none.
ST_FOLDER_DETAILS* AddChildFolder(ST_FOLDER_DETAILS& record, std::uint32_t parentNid);

class CFolderContainer {
public:
    // Places a folder: under its parent when known, else as an orphan or at top level as the
    // flags say. The same folder (node id) already present under the same parent changes nothing
    // (true); a different folder of the same name, in any letter case, is a folder of its own.
    bool AddFolder(const std::wstring& name, const std::wstring& containerClass,
                   const std::wstring& thirdText, std::uint32_t contentCount, std::uint64_t nid,
                   std::uint32_t parentNid, bool onlyUnderKnownParent, bool topLevelWhenUnknown);

    // The record that the tree fill paired with the item; null when unknown.
    ST_FOLDER_DETAILS* FindByTreeItem(platform::TreeItemHandle item) const;
    bool IsPaired(const ST_FOLDER_DETAILS* record) const;
    void Pair(platform::TreeItemHandle item, ST_FOLDER_DETAILS* record);
    // Lets an item that shows a record's children name that record, without counting the
    // record as inserted.
    void PairItemOnly(platform::TreeItemHandle item, ST_FOLDER_DETAILS* record);

    // Deletes every record and forgets every pairing.
    void RemoveAll();
    // Deletes the orphan records only.
    void RemoveOrphans();

    FolderList& TopLevel() { return m_topLevel; }
    const FolderList& TopLevel() const { return m_topLevel; }
    FolderList& Orphans() { return m_orphans; }
    const FolderList& Orphans() const { return m_orphans; }
    std::size_t PairCount() const { return m_pairs.size(); }

private:
    // Brings the index up to date with the top-level forest: rebuilt whole when the top-level
    // list was changed other than through AddFolder (a snapshot load pushes records into it).
    void SyncIndex();
    // Adds the record and every record below it to the index.
    void IndexSubtree(ST_FOLDER_DETAILS& record);
    void IndexRecord(ST_FOLDER_DETAILS& record);

    FolderList m_topLevel;  // parent kRootFolderNid, or put there as orphans
    FolderList m_orphans;   // parent not (yet) known
    // Each tree item the fill inserted, with the record it shows (not owned); the first pairing
    // of an item holds.
    std::unordered_map<std::uint64_t, ST_FOLDER_DETAILS*> m_pairs;
    std::unordered_set<const ST_FOLDER_DETAILS*> m_pairedRecords;
    // Index of the top-level forest, so that placing a folder does not walk every folder placed
    // before it (a store with thousands of folders would take minutes): the records of each node
    // id in the order they were indexed, and the node ids of each record's children.
    std::unordered_map<std::uint64_t, std::vector<ST_FOLDER_DETAILS*>> m_byNid;
    std::unordered_map<const ST_FOLDER_DETAILS*, std::unordered_set<std::uint64_t>> m_childNids;
    std::size_t m_indexedTopLevel = 0;  // top-level records the index covers
    bool m_indexValid = false;
};
