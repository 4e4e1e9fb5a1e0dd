// The main window's recovery snapshot commands: saving one snapshot per open store, each where
// the user says, and loading a snapshot as a new store. The parser library writes and reads the
// snapshots; the window reads a snapshot's header itself to learn its store, and reads each saved
// snapshot back to tell the user which ones were not written whole.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/browse/controls/MessageBoxes.h"
#include "app/browse/controls/OpenFileChooser.h"
#include "app/browse/frame/MainFrame.h"
#include "app/browse/stores/DlgGetFolderProgress.h"
#include "app/browse/stores/DlgSaveSnapShot.h"
#include "app/browse/stores/FoldersTree.h"
#include "app/model/ParserLibrary.h"
#include "app/model/SnapshotFileReader.h"
#include "platform/Text.h"

namespace {

constexpr wchar_t kSnapshotExtension[] = L".qrsnp";
constexpr std::wstring_view kFileNameMarker = L"<<File_NAME>>";

std::optional<std::filesystem::file_time_type> LastWriteTime(const std::wstring& path) {
    std::error_code error;
    const auto time = std::filesystem::last_write_time(platform::Utf8FromWide(path), error);
    if (error) return std::nullopt;
    return time;
}

// The library reports nothing about a save and writes straight into the snapshot's path, so a
// save that failed may have left nothing, an older file, or a file cut short. The snapshot counts
// as written when a file was written at the path (not an older one left as it was) whose header
// names the store and whose sections all lie in the file.
bool SnapshotWasWritten(const std::wstring& snapshotPath, const std::wstring& storePath,
                        const std::optional<std::filesystem::file_time_type>& timeBefore) {
    if (timeBefore && LastWriteTime(snapshotPath) == timeBefore) return false;
    CSnapshotFileReader reader;
    if (!reader.Open(snapshotPath)) return false;
    ST_SNAPSHOT_HEADER header;
    return reader.ReadHeader(header) && !header.storePath.empty() && header.storePath == storePath &&
           reader.IsWholeSnapshot(header);
}

std::wstring NotWrittenText(const std::vector<std::wstring>& snapshotPaths) {
    std::wstring text = L"These recovery snapshots were not saved:\n";
    for (const std::wstring& path : snapshotPaths) text += L"\n" + path;
    return text;
}

}  // namespace

void CMainFrame::SaveSnapshots() {
    if (!m_parser || !CurrentState().firstTopLevelNodeHasChild) return;
    bool confirmed = false;
    std::vector<std::wstring> notWritten;
    for (const wxTreeItemId& node : m_tree->TopLevelNodes()) {
        const std::wstring storePath = m_tree->TextOf(node);
        if (storePath.empty()) continue;
        CDlgSaveSnapShot dialog(this, storePath);
        if (dialog.ShowModal() != wxID_OK) continue;
        const std::wstring snapshotPath =
            dialog.m_targetFolder + L"/" + dialog.m_snapshotName + kSnapshotExtension;
        const auto timeBefore = LastWriteTime(snapshotPath);
        m_parser->SavePSTSnapIn(storePath, snapshotPath);
        confirmed = true;
        if (!SnapshotWasWritten(snapshotPath, storePath, timeBefore)) notWritten.push_back(snapshotPath);
    }
    if (!notWritten.empty()) {
        ShowMessageBox(NotWrittenText(notWritten), BoxKind::Error, {}, this);
    } else if (confirmed) {
        ShowMessageBox(L"Save recovery snapshot process completed sucsessfully", BoxKind::Information, {},
                       this);
    }
}

void CMainFrame::OnLoadSnapshot() {
    if (!m_parser) return;
    const std::wstring snapshotPath = AskOpenFilePath(this, L"*.qrsnp|*.qrsnp");
    if (snapshotPath.empty()) return;
    ST_SNAPSHOT_HEADER header;
    {
        CSnapshotFileReader reader;
        if (!reader.Open(snapshotPath)) return;
        reader.ReadHeader(header);
    }
    const std::wstring& storePath = header.storePath;
    if (storePath.empty()) return;
    if (m_parser->LoadPSTSnapIn(snapshotPath)) {
        const wxTreeItemId node = m_tree->InsertStoreNode(storePath);
        CDlgGetFolderProgress progress(this, m_parser.get(), m_tree, node);
        progress.ShowModal();
        return;
    }
    std::wstring text = L"Can not open \"<<File_NAME>>\".\n\n";
    text.replace(text.find(kFileNameMarker), kFileNameMarker.size(), storePath);
    ShowMessageBox(text + m_parser->GetPSTErrorMessage(), BoxKind::Error, {}, this);
    // A failed load leaves no store in the library, except the open store of the same path that
    // made the library refuse the snapshot: that one stays open under its node.
    for (const wxTreeItemId& node : m_tree->TopLevelNodes()) {
        if (m_tree->TextOf(node) == storePath) return;
    }
    m_parser->ClosePSTFile(storePath);
}
