// The "List Item Save" dialog: the format list and the save of one row.
#include "app/browse/items/DlgListItemSave.h"

#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "app/browse/controls/MessageBoxes.h"
#include "app/export/MessageFileSave.h"
#include "app/model/ParserLibrary.h"
#include "shared/FileHelpers.h"

namespace {
constexpr int kFormatList = 1064;
}  // namespace

CDlgListItemSave::CDlgListItemSave(CBrowseHost* frame, CMailStoreLibrary* mailStore)
    : CListSaveDialog(frame, L"List Item Save"), m_mailStore(mailStore) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(MakeTargetGroup(), 0, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 12);
    auto* type = new wxStaticBoxSizer(wxVERTICAL, this, L"Save Type");
    m_formats = new wxChoice(type->GetStaticBox(), kFormatList);
    // An entry's position doubles as its save-format code, so the texts must be appended in code
    // order, unsorted.
    for (const wchar_t* text : kFormatTexts) m_formats->Append(text);
    type->Add(m_formats, 0, wxALL | wxEXPAND, 6);
    column->Add(type, 0, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 12);
    column->Add(MakeHierarchyGroup(), 0, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 12);
    AddProgressArea(column);
    FinishLayout(column);
}

CDlgListItemSave::~CDlgListItemSave() = default;

void CDlgListItemSave::InitOwnControls() {
    // The eight texts make 0 to 7 valid; a preset of -1 or 8 selects Msg Unicode instead of an
    // index outside the list.
    const bool known = m_saveFormat >= 0 && m_saveFormat < static_cast<int>(std::size(kFormatTexts));
    m_formats->SetSelection(known ? m_saveFormat : SAVE_FORMAT_MSG_UNICODE);
}

bool CDlgListItemSave::PrepareRun() {
    // The list's selection may differ from the opener's format.
    std::wstring extension;
    const int saveAsType = m_binder->GetPSTItemTypeFlag(m_formats->GetSelection(), &extension);
    if (saveAsType <= 0 || extension.empty()) {
        ShowMessageBox(L"The chosen save type is not available: nothing was saved.", BoxKind::Error, {},
                       this);
        return false;
    }
    // Stored only once both values have passed the check, so a refused run leaves the previous
    // ones. SaveRow uses these copies because it runs on the worker thread, where the list control
    // must not be read.
    m_saveAsType = saveAsType;
    m_extension = extension;
    return true;
}

// Returns the row's count of failures, 0 or 1. The message is re-created first, since both the
// date folder's name and the saved file come from that same object, which lives for this one row.
int CDlgListItemSave::SaveRow(const ListSaveRow& row, const std::wstring& folder) {
    // Without a target folder the row fails before any work goes into re-creating its message.
    if (folder.empty()) return 1;
    CMessageFileSave save(*m_binder, m_mailStore, Budget());
    if (!save.Recreate(row.ids, m_extension)) {
        NoteFailure(save.ErrorText());
        return 1;
    }
    std::wstring target = folder;
    if (m_folderByDate) {
        // One cleaned level: a date text never names another folder.
        target = CreateFolderLevel(folder, save.DateText(m_dateFormat));
        // A date folder that can't be made fails the row; the file is not put one level higher
        // instead.
        if (target.empty()) return 1;
    }
    return save.SaveAs(target, row.subject, m_extension, m_saveAsType) ? 0 : 1;
}

std::wstring CDlgListItemSave::FailureText(int failed) const {
    return std::to_wstring(failed) +
           (failed == 1 ? L" item could not be saved." : L" items could not be saved.");
}

void CDlgListItemSave::EnableOwnControls(bool on) { m_formats->Enable(on); }
