/*
 * Keeps a forest of folder records with an index over it, a separate list of orphans, and the
 * pairing of tree items with records. AddFolder first brings the index up to date, then uses it to
 * spot a folder that is already placed and to find the parent, and extends it with what it adds.
 * The child lists and the two top lists own the records; the index and the pairings hold plain
 * pointers into them, so those must go before the records do. Orphans stay out of the index and so
 * can't be found as parents until they are placed.
 */
#include "HarrowmereDll/messaging/FolderContainer.h"

#include <algorithm>

#include "platform/Text.h"

// The destructor calls this as well. Each record taken off the list has already handed over its
// children, so its own destructor has nothing left to descend into.
void ST_FOLDER_DETAILS::Clear() {
    // Children are released level by level so that a very deep chain does not recurse.
    FolderList pending;
    pending.swap(children);
    while (!pending.empty()) {
        std::unique_ptr<ST_FOLDER_DETAILS> record = std::move(pending.back());
        pending.pop_back();
        for (auto& child : record->children) pending.push_back(std::move(child));
        // The moves leave null pointers in the list. Without this, the record's destructor would
        // run Clear over them and dereference null.
        record->children.clear();
    }
    displayName.clear();
    containerClass.clear();
    thirdText.clear();
    contentCount = 0;
    nodeId = 0;
    parentNodeId = 0;
}

namespace {

// Visits the subtree of `root` depth first, itself first, children in order, until the visitor
// answers true; returns the record it stopped at.
template <typename Record, typename Visitor>
Record* FindDepthFirst(Record& root, Visitor&& visit) {
    std::vector<Record*> stack{&root};
    while (!stack.empty()) {
        Record* record = stack.back();
        stack.pop_back();
        if (visit(*record)) return record;
        // Pushed in reverse so that the first child is on top: for children A and B, A is popped
        // next and its whole subtree is visited before B.
        for (auto it = record->children.rbegin(); it != record->children.rend(); ++it)
            stack.push_back(it->get());
    }
    return nullptr;
}

void DeleteList(FolderList& list) {
    for (auto& record : list) record->Clear();
    list.clear();
}

}  // namespace

bool FolderHasChildNamed(const ST_FOLDER_DETAILS& record, std::uint32_t parentNid, const std::wstring& name) {
    const std::wstring lowered = platform::ToLower(name);
    return FindDepthFirst(record, [&](const ST_FOLDER_DETAILS& r) {
               // A record with the right id but no such child also answers false, so the search
               // goes on to other records with the same id.
               if (r.nodeId != parentNid) return false;
               return std::any_of(r.children.begin(), r.children.end(), [&](const auto& child) {
                   return platform::ToLower(child->displayName) == lowered;
               });
           }) != nullptr;
}

ST_FOLDER_DETAILS* AddChildFolder(ST_FOLDER_DETAILS& record, std::uint32_t parentNid) {
    ST_FOLDER_DETAILS* parent =
        FindDepthFirst(record, [&](const ST_FOLDER_DETAILS& r) { return r.nodeId == parentNid; });
    if (parent == nullptr) return nullptr;
    parent->children.push_back(std::make_unique<ST_FOLDER_DETAILS>());
    // The pointer stays valid when the list grows, since the list moves only the owning pointers.
    // The caller has to fill in the node ids, which are still 0.
    return parent->children.back().get();
}

void CFolderContainer::IndexRecord(ST_FOLDER_DETAILS& record) {
    m_byNid[record.nodeId].push_back(&record);
    auto& nids = m_childNids[&record];
    for (const auto& child : record.children) nids.insert(child->nodeId);
}

void CFolderContainer::IndexSubtree(ST_FOLDER_DETAILS& record) {
    // The visitor never stops the walk, so the whole subtree is indexed, in depth-first order.
    FindDepthFirst(record, [this](ST_FOLDER_DETAILS& r) {
        IndexRecord(r);
        return false;
    });
}

void CFolderContainer::SyncIndex() {
    // Records pushed straight into the top-level list show up as a changed count. AddFolder
    // updates the stored count itself, so its own additions cause no rebuild.
    if (m_indexValid && m_indexedTopLevel == m_topLevel.size()) return;
    m_byNid.clear();
    m_childNids.clear();
    for (const auto& record : m_topLevel) IndexSubtree(*record);
    m_indexedTopLevel = m_topLevel.size();
    m_indexValid = true;
}

bool CFolderContainer::AddFolder(const std::wstring& name, const std::wstring& containerClass,
                                 const std::wstring& thirdText, std::uint32_t contentCount, std::uint64_t nid,
                                 std::uint32_t parentNid, bool onlyUnderKnownParent,
                                 bool topLevelWhenUnknown) {
    SyncIndex();
    // The same folder already present under a record of the parent's node id (anywhere in the
    // forest). Folders are told apart by node id, not by name: siblings may share a name, or
    // differ only in letter case, and each keeps its own messages.
    const auto parents = m_byNid.find(parentNid);
    if (parents != m_byNid.end()) {
        for (const ST_FOLDER_DETAILS* record : parents->second) {
            if (m_childNids[record].count(nid) != 0) return true;
        }
    }
    ST_FOLDER_DETAILS* added = nullptr;
    ST_FOLDER_DETAILS* parentRecord = nullptr;
    bool topLevel = false;
    std::uint32_t parent = parentNid;
    // Tested before the index, so a folder under the root goes to top level even if a record with
    // the root's own id exists.
    if (parentNid == kRootFolderNid) {
        topLevel = true;
    } else if (parents != m_byNid.end() && parents->second.size() == 1) {
        parentRecord = parents->second.front();
    } else if (parents != m_byNid.end()) {
        // Several records share the node id (a damaged store): the first in depth-first order.
        for (const auto& record : m_topLevel) {
            // The index lists records in the order they were added, which can differ from their
            // order in the tree, so its first entry won't do here.
            parentRecord =
                FindDepthFirst(*record, [&](const ST_FOLDER_DETAILS& r) { return r.nodeId == parentNid; });
            if (parentRecord != nullptr) break;
        }
    }
    if (parentRecord != nullptr) {
        parentRecord->children.push_back(std::make_unique<ST_FOLDER_DETAILS>());
        added = parentRecord->children.back().get();
    } else if (!topLevel) {
        // Nothing has been created yet, so false means the container is unchanged and the caller
        // can try again later.
        if (onlyUnderKnownParent) return false;
        if (topLevelWhenUnknown) {
            topLevel = true;
            // The record then counts as a true top-level folder, which the tree fill recognises by
            // this parent id.
            parent = kRootFolderNid;
        } else {
            // The orphan keeps the parent id it was given, so that placing it can be retried.
            m_orphans.push_back(std::make_unique<ST_FOLDER_DETAILS>());
            added = m_orphans.back().get();
        }
    }
    if (topLevel) {
        m_topLevel.push_back(std::make_unique<ST_FOLDER_DETAILS>());
        added = m_topLevel.back().get();
    }
    added->displayName = name;
    added->containerClass = containerClass;
    added->thirdText = thirdText;
    added->contentCount = contentCount;
    added->nodeId = nid;
    added->parentNodeId = parent;
    // Indexed only now because IndexRecord files the record under its node id, which must be set
    // first.
    if (parentRecord != nullptr) {
        m_childNids[parentRecord].insert(nid);
        IndexRecord(*added);
    } else if (topLevel) {
        IndexRecord(*added);
        m_indexedTopLevel = m_topLevel.size();
    }
    return true;
}

ST_FOLDER_DETAILS* CFolderContainer::FindByTreeItem(platform::TreeItemHandle item) const {
    const auto it = m_pairs.find(static_cast<std::uint64_t>(item));
    return it == m_pairs.end() ? nullptr : it->second;
}

bool CFolderContainer::IsPaired(const ST_FOLDER_DETAILS* record) const {
    return m_pairedRecords.count(record) != 0;
}

void CFolderContainer::Pair(platform::TreeItemHandle item, ST_FOLDER_DETAILS* record) {
    // An item that is already paired keeps its record, yet the new record still counts as paired.
    m_pairs.emplace(static_cast<std::uint64_t>(item), record);
    m_pairedRecords.insert(record);
}

void CFolderContainer::PairItemOnly(platform::TreeItemHandle item, ST_FOLDER_DETAILS* record) {
    m_pairs.emplace(static_cast<std::uint64_t>(item), record);
}

void CFolderContainer::RemoveAll() {
    m_byNid.clear();
    m_childNids.clear();
    // Needed because the count alone could match by chance once the list is refilled.
    m_indexValid = false;
    m_pairs.clear();
    m_pairedRecords.clear();
    DeleteList(m_topLevel);
    DeleteList(m_orphans);
}

void CFolderContainer::RemoveOrphans() { DeleteList(m_orphans); }
