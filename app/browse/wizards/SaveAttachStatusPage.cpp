// The save-attachments run: the target folder of each source folder and of each message, and the
// library's writing of each attachment.
#include "app/browse/wizards/SaveAttachStatusPage.h"

#include <wx/sizer.h>

#include "app/browse/wizards/SaveAttachTargetPage.h"
#include "app/browse/wizards/SaveStatusPage.h"
#include "app/browse/wizards/WizardSheet.h"
#include "app/model/MainFileHelpers.h"
#include "app/model/ParserLibrary.h"
#include "shared/CMessageInfo.h"
#include "shared/CSCAttachment.h"
#include "shared/CSCPropertySet.h"
#include "shared/FileHelpers.h"

namespace {

constexpr std::uint32_t kMessageFlags = 0x0E07;
constexpr std::int32_t kHasAttachment = 0x10;

std::vector<CReportGrid::Column> SaveAttachColumns() {
    // The folder columns widen to their paths as far as the others leave room.
    return {{L"Source Folder", 120, false, true},
            {L"Target Folder", 100, false, true},
            {L"Item Count", 40, true},
            {L"Filtered Items", 40, true},
            {L"Processed Items", 40, true},
            {L"Copied Attachments", 40, true},
            {L"Status", 70}};
}

// The subject as a sub-folder name: blanks around it removed, "Unknown" when nothing is left,
// then one harmless path component.
std::wstring SubjectFolderName(const std::wstring& subject) {
    const std::size_t first = subject.find_first_not_of(L" \t\r\n\f\v");
    if (first == std::wstring::npos) return L"Unknown";
    const std::size_t last = subject.find_last_not_of(L" \t\r\n\f\v");
    return ReplaceInvalidFileChars(subject.substr(first, last - first + 1));
}

}  // namespace

CSaveAttachStatusPage::CSaveAttachStatusPage() : CRunStatusPage(SaveAttachColumns(), L"Processed Items") {}

bool CSaveAttachStatusPage::OnInitDialog() {
    CRunStatusPage::OnInitDialog();
    m_totalText = new wxStaticText(this, 1072, L"Total attachment save count = 0");
    GetSizer()->Insert(2, m_totalText, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 7);
    return true;
}

void CSaveAttachStatusPage::TakeTargetSettings() {
    auto* target = Sheet() ? dynamic_cast<CSaveAttachTargetPage*>(Sheet()->GetPage(2)) : nullptr;
    if (!target) return;
    m_rootTargetFolder = target->m_targetFolder;
    m_currentTargetFolder = m_rootTargetFolder;
    m_byFolderName = target->m_byFolderName;
    m_bySubjectName = target->m_bySubjectName;
    m_byMessageDate = target->m_byMessageDate;
    m_dateFormat = target->m_dateFormat;
}

std::vector<wxString> CSaveAttachStatusPage::StartFolder(const SourceFolderStep& step) {
    m_currentTargetFolder = step.MakeTargetFolder(m_rootTargetFolder, m_byFolderName != 0);
    return {wxString(step.DisplayPath()), wxString(m_currentTargetFolder)};
}

void CSaveAttachStatusPage::HandleItem(const ListedItem& item) {
    ProgressStep(PROGRESS_TOTAL);
    if ((item.row->GetLong(kMessageFlags) & kHasAttachment) == 0) return;
    if (IsExcluded(item)) {
        ProgressStep(PROGRESS_FILTERED);
        return;
    }
    ProgressStep(PROGRESS_DONE);
    for (int failed = SaveAttachments(item); failed > 0; --failed) ProgressStep(PROGRESS_FAILED);
}

int CSaveAttachStatusPage::SaveAttachments(const ListedItem& item) {
    CParserLibrary* parser = Parser();
    CRunOutputBudget* budget = Budget();
    if (!parser || !budget) return 1;
    // Once the run has read what the store can hold, nothing more is read.
    if (budget->Exhausted()) {
        NoteFailure(budget->ExhaustedText());
        return 1;
    }
    CMessageInfo record;
    parser->GetPSTMessageInformation(item.row->m_subnodeBlockId, item.row->m_dataBlockId, item.row->m_nodeId,
                                     &record, item.row->IsRecovered() ? 1 : 0);
    budget->Take(CRunOutputBudget::RecordBytes(record));
    CSCAttachmentList* attachments = record.GetAttachments();
    const int count = attachments ? attachments->GetCount() : 0;
    // Sub-folders come only from store texts cleaned into single components, each one level below
    // the folder made for the store folder (a link there is never used); one that can't be made
    // takes nothing.
    std::wstring folder = m_currentTargetFolder;
    if (!folder.empty() && m_byMessageDate) {
        const CSCPropertySet* properties = record.GetProperties();
        const std::wstring date =
            properties ? properties->GetMessageDateText(m_dateFormat, 1) : std::wstring(L"Unknown Date");
        folder = CreateFolderLevel(folder, ReplaceInvalidFileChars(date));
    }
    if (!folder.empty() && m_bySubjectName)
        folder = CreateFolderLevel(folder, SubjectFolderName(item.subject));
    int failed = 0;
    for (int index = 0; index < count; ++index) {
        CSCAttachment* attachment = attachments->GetAt(index);
        if (budget->Exhausted()) {
            NoteFailure(budget->ExhaustedText());
            ++failed;
            continue;
        }
        const std::wstring path =
            !attachment || folder.empty() ? std::wstring() : parser->SavePSTAttachment(folder, attachment);
        if (path.empty()) {
            // An attachment not written whole says why in its record.
            if (attachment) NoteFailure(attachment->m_text1);
            ++failed;
            continue;
        }
        budget->Take(CRunOutputBudget::FileBytes(path));
        ProgressStep(PROGRESS_ATTACHMENTS_SAVED);
    }
    parser->RelesePSTData(&record);
    return failed;
}

void CSaveAttachStatusPage::HandlePageProgress(platform::WParam code) {
    if (code == PROGRESS_FAILED) {
        ++m_failed;
    } else if (code == PROGRESS_ATTACHMENTS_SAVED) {
        ++m_attachmentCount;
        m_totalText->SetLabel(wxString::Format(L"Total attachment save count = %d", m_attachmentCount));
        AddToCell(L"Copied Attachments");
    }
}

std::wstring CSaveAttachStatusPage::EndMessage(bool stopped) const {
    return SaveRunEndMessage(stopped, m_failed, L"attachment");
}
