// The "List Attachment Save" dialog: the subject sub-folder, the count of files written and the
// save of one row's attachments.
#include "app/browse/items/DlgListAttachmentSave.h"

#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "app/model/ParserLibrary.h"
#include "platform/Text.h"
#include "shared/CMessageInfo.h"
#include "shared/FileHelpers.h"

namespace {
constexpr int kSavedText = 1064;
constexpr int kBySubjectName = 1069;
}  // namespace

CDlgListAttachmentSave::CDlgListAttachmentSave(CBrowseHost* frame)
    : CListSaveDialog(frame, L"List Attachment Save") {
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(MakeTargetGroup(), 0, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 12);
    wxStaticBoxSizer* hierarchy = MakeHierarchyGroup();
    m_bySubjectName = new wxCheckBox(hierarchy->GetStaticBox(), kBySubjectName, L"By Subject Name");
    hierarchy->Add(m_bySubjectName, 0, wxALL, 6);
    column->Add(hierarchy, 0, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 12);
    m_savedText = new wxStaticText(this, kSavedText, wxString());
    column->Add(m_savedText, 0, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 12);
    AddProgressArea(column);
    FinishLayout(column);
}

CDlgListAttachmentSave::~CDlgListAttachmentSave() = default;

bool CDlgListAttachmentSave::PrepareRun() {
    m_folderBySubject = m_bySubjectName->GetValue();
    m_savedCount = 0;
    m_countPacer.Restart();
    ShowSavedCount();
    return true;
}

int CDlgListAttachmentSave::SaveRow(const ListSaveRow& row, const std::wstring& folder) {
    CRunOutputBudget* budget = Budget();
    // Once the run has read what the store can hold, nothing more is read.
    if (budget == nullptr || budget->Exhausted()) {
        if (budget != nullptr) NoteFailure(budget->ExhaustedText());
        return 1;
    }
    CMessageInfo record;
    m_binder->GetPSTMessageInformation(row.ids.subnodeBlockId, row.ids.dataBlockId, row.ids.nodeId, &record,
                                       row.ids.recovered ? 1 : 0);
    budget->Take(CRunOutputBudget::RecordBytes(record));
    std::wstring target = folder;
    // Each level is one cleaned folder name; a level that can't be made fails the row's files.
    if (!target.empty() && m_folderByDate) {
        const CSCPropertySet* properties = record.GetProperties();
        target =
            CreateFolderLevel(target, properties != nullptr ? properties->GetMessageDateText(m_dateFormat, 1)
                                                            : std::wstring(L"Unknown Date"));
    }
    if (!target.empty() && m_folderBySubject) {
        const std::wstring subject = platform::Trim(row.subject);
        target = CreateFolderLevel(target, subject.empty() ? std::wstring(L"Unknown") : subject);
    }
    int failed = 0;
    // A record the library did not fill has no list: no attachments.
    if (CSCAttachmentList* attachments = record.GetAttachments()) {
        for (int index = 0; index < attachments->GetCount(); ++index) {
            CSCAttachment* attachment = attachments->GetAt(index);
            if (attachment == nullptr) continue;
            if (budget->Exhausted()) {
                NoteFailure(budget->ExhaustedText());
                ++failed;
                continue;
            }
            const std::wstring path =
                target.empty() ? std::wstring() : m_binder->SavePSTAttachment(target, attachment);
            if (path.empty()) {
                // An attachment not written whole says why in its record.
                NoteFailure(attachment->m_text1);
                ++failed;
                continue;
            }
            budget->Take(CRunOutputBudget::FileBytes(path));
            PostToDialog([this] { OnAttachmentSaved(); });
        }
    }
    m_binder->RelesePSTData(&record);
    return failed;
}

void CDlgListAttachmentSave::OnAttachmentSaved() {
    ++m_savedCount;
    // In paced steps; the end shows the last count.
    if (m_countPacer.Due()) ShowSavedCount();
}

void CDlgListAttachmentSave::OnRunEnded() { ShowSavedCount(); }

void CDlgListAttachmentSave::ShowSavedCount() {
    m_savedText->SetLabel(std::to_wstring(m_savedCount) + L" Attachment Saved");
}

std::wstring CDlgListAttachmentSave::FailureText(int failed) const {
    return std::to_wstring(failed) +
           (failed == 1 ? L" attachment could not be saved." : L" attachments could not be saved.");
}

void CDlgListAttachmentSave::EnableOwnControls(bool on) { m_bySubjectName->Enable(on); }
