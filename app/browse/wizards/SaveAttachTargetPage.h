// The save-attachments wizard's target page: the target folder and the sub-folder choices, with
// "By Subject Name" beside the shared ones.
#pragma once

#include "app/browse/wizards/FolderTargetPage.h"

class CSaveAttachTargetPage : public CFolderTargetPage {
public:
    CSaveAttachTargetPage() = default;

    void ShowFields() override;
    void TakeFields() override;

    int m_bySubjectName = 0;

protected:
    void AddHierarchyControls(wxStaticBoxSizer& group) override;

private:
    wxCheckBox* m_subjectBox = nullptr;  // 1069
};
