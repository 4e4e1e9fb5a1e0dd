// Work folders that belong to one process. Such a folder is private (a real folder of this user
// with no access for anyone else) and carries an owner mark naming the process that made it (its
// id and start time). Only a folder marked as this process's own is ever emptied or removed, and
// removal never follows a symbolic link: each level is opened from its parent's handle with
// O_NOFOLLOW and its entries unlinked relative to that handle. A folder whose owner is gone (a
// process that was killed) is a leftover that a later process may remove.
#pragma once

#include <string>

namespace platform {

enum class FolderOwner { None, ThisProcess, OtherRunning, Gone };

// Who owns the folder: None when it is no private folder of this user or carries no mark.
FolderOwner OwnerOfFolder(const std::wstring& path);

// Makes the folder at the path this process's own: creates it (0700) and marks it, takes over a
// private folder whose owner is gone after emptying it, or accepts one this process already owns.
// False for anything else (a link, a folder of another user or open to others, one another
// running process owns, one without a mark, a missing parent).
bool ClaimOwnedFolder(const std::wstring& path);

// A new private folder with a unique, unpredictable name (mkdtemp) below the parent, marked as
// this process's own; empty when none can be made.
std::wstring MakeOwnedFolder(const std::wstring& parent, const std::wstring& prefix);

// Removes everything in the folder but its owner mark, when this process owns it; false when it
// is not this process's or something could not be removed.
bool EmptyOwnedFolder(const std::wstring& path);

// An open handle on a work folder of this process, for emptying it again and again: the folder
// is opened and its owner mark checked through the handle the first time; later emptyings go
// through the same handle (its checked folder, whatever happens to paths) while the path still
// names that folder, which costs one look at the path. A path that names another folder by then
// is opened and checked anew.
class OwnedFolderHandle {
public:
    OwnedFolderHandle() = default;
    ~OwnedFolderHandle() { Close(); }
    OwnedFolderHandle(const OwnedFolderHandle&) = delete;
    OwnedFolderHandle& operator=(const OwnedFolderHandle&) = delete;

    // Removes everything in the folder at the path but its owner mark; false when it is not this
    // process's (the handle is closed then) or something could not be removed.
    bool Empty(const std::wstring& path);
    void Close();

private:
    bool Open(const std::wstring& path);
    bool StillNamedBy(const std::wstring& path) const;

    int m_fd = -1;
    std::wstring m_path;
    unsigned long long m_device = 0;
    unsigned long long m_inode = 0;
};

// Removes the folder when this process owns it and it holds nothing but its owner mark; false
// when it is kept.
bool RemoveOwnedFolderIfEmpty(const std::wstring& path);

// Removes the folder and everything below it when this process owns it; true when it is gone.
bool RemoveOwnedFolder(const std::wstring& path);

// Removes the folders directly below the parent whose names start with the prefix and whose
// owners are gone. Returns how many were removed.
int RemoveLeftoverFolders(const std::wstring& parent, const std::wstring& prefix);

// Removes parent/name and everything below it without following any symbolic link (a link is
// removed itself). False when something could not be removed.
bool RemoveTreeNoFollow(const std::wstring& parent, const std::wstring& name);

}  // namespace platform
