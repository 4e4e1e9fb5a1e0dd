// Saving and loading a store's recovery snapshot: the folder hierarchy and, in deep mode, the
// recovery index files, so that loading restores them without walking or scanning the store.
#include "HarrowmereDll/CKRPstParcer.h"
#include "HarrowmereDll/recovery/SnapshotFile.h"

// The header goes out twice: first with zero sizes to take up its room, then, once the sections
// are written, with their real sizes and offsets. Its length depends only on the two strings, so
// the second pass covers exactly the first, which the last comparison checks. Until then the
// folder section size on disk is 0, which ReadHeader refuses, so a save broken off midway can not
// be loaded.
bool CKRPstParcer::SaveSnapshot(const std::wstring& snapshotPath) {
    CSnapshotFile file;
    if (!file.Create(snapshotPath)) return false;
    ST_SNAPSHOT_HEADER header;
    header.storePath = m_storePath;
    header.tempFolder = GetTempFolderPath();
    header.deep = IsDeep() ? 1 : 0;
    const std::int64_t headerBytes = file.WriteHeader(header);
    const std::int64_t folderBytes = headerBytes < 0 ? -1 : file.WriteFolders(m_folders);
    if (headerBytes < 0 || folderBytes < 0) return false;
    header.headerSize = static_cast<std::int32_t>(headerBytes);
    header.folderSectionSize = static_cast<std::int32_t>(folderBytes);
    if (IsDeep()) {
        // With a 104-byte header and the 8-byte section of a store without folders, the first copy
        // starts at 112; if it has 500 bytes, the second starts at 612.
        std::int64_t offset = headerBytes + folderBytes;
        for (int i = 0; i < CKRDeepPstParcer::kFileCount; ++i) {
            const std::int64_t length = file.AppendIndexFile(m_deepIndex->File(i));
            if (length < 0 || offset + length > INT32_MAX) return false;
            header.indexOffset[i] = static_cast<std::int32_t>(offset);
            header.indexLength[i] = static_cast<std::int32_t>(length);
            offset += length;
        }
    }
    return file.WriteHeader(header) == headerBytes;
}

bool CKRPstParcer::LoadSnapshot(const std::wstring& snapshotPath) {
    m_snapshotLoaded = 1;
    CSnapshotFile file;
    std::wstring reason = L"The recovery snapshot can not be opened.";
    ST_SNAPSHOT_HEADER header;
    bool loaded = file.OpenForReading(snapshotPath) && file.ReadHeader(header, reason);
    // The folders are read into a container of their own and reach m_folders only after every
    // other step has succeeded, so a refused snapshot adds none.
    CFolderContainer restored;
    loaded = loaded && file.ReadFolders(header, restored, reason);
    if (loaded && header.deep == 1) {
        for (int i = 0; i < CKRDeepPstParcer::kFileCount && loaded; ++i) {
            loaded = file.ExtractIndexFile(header, i, m_deepIndex->File(i), reason);
        }
    }
    if (!loaded) {
        m_errorText = reason;
        return false;
    }
    for (auto& record : restored.TopLevel()) m_folders.TopLevel().push_back(std::move(record));
    for (auto& record : restored.Orphans()) m_folders.Orphans().push_back(std::move(record));
    return true;
}

bool ReadSnapshotHeader(const std::wstring& snapshotPath, ST_SNAPSHOT_HEADER& header, std::wstring& reason) {
    CSnapshotFile file;
    if (!file.OpenForReading(snapshotPath)) {
        reason = L"The recovery snapshot can not be opened.";
        return false;
    }
    return file.ReadHeader(header, reason);
}

// Makes the same reads as LoadSnapshot, but into local buffers, so no index file is replaced. The
// reason still holds the opening text after a success; it counts only when the result is false.
bool CheckSnapshot(const std::wstring& snapshotPath, ST_SNAPSHOT_HEADER& header, std::wstring& reason) {
    CSnapshotFile file;
    reason = L"The recovery snapshot can not be opened.";
    if (!file.OpenForReading(snapshotPath) || !file.ReadHeader(header, reason)) return false;
    CFolderContainer folders;
    if (!file.ReadFolders(header, folders, reason)) return false;
    if (header.deep != 1) return true;
    std::vector<std::uint8_t> copy;
    for (int i = 0; i < CKRDeepPstParcer::kFileCount; ++i) {
        if (!file.ReadIndexCopy(header, i, copy, reason)) return false;
    }
    return true;
}

// "/tmp/x/PSTTempPath/" gives "/tmp/x", while "/tmp/MyPSTTempPath" stays whole because the level
// is compared with its slash.
std::wstring SnapshotTempBase(const std::wstring& storedTempFolder) {
    static const std::wstring kLevel = L"/PSTTempPath";
    std::wstring folder = storedTempFolder;
    while (folder.size() > 1 && folder.back() == L'/') folder.pop_back();
    if (folder.size() >= kLevel.size() &&
        folder.compare(folder.size() - kLevel.size(), kLevel.size(), kLevel) == 0) {
        folder.resize(folder.size() - kLevel.size());
    }
    return folder;
}
