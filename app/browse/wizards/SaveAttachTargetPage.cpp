// The save-attachments wizard's target page.
#include "app/browse/wizards/SaveAttachTargetPage.h"

#include <wx/statbox.h>

// Carries the subject choice between its checkbox and m_bySubjectName, which the status page reads
// when the run starts.
void CSaveAttachTargetPage::AddHierarchyControls(wxStaticBoxSizer& group) {
    m_subjectBox = new wxCheckBox(group.GetStaticBox(), 1069, L"By Subject Name");
    group.Add(m_subjectBox, 0, wxALL, 4);
}

void CSaveAttachTargetPage::ShowFields() {
    CFolderTargetPage::ShowFields();
    // m_subjectBox is null until AddHierarchyControls has run, so the controls must exist before
    // this call.
    m_subjectBox->SetValue(m_bySubjectName != 0);
}

void CSaveAttachTargetPage::TakeFields() {
    CFolderTargetPage::TakeFields();
    m_bySubjectName = m_subjectBox->GetValue() ? 1 : 0;
}
