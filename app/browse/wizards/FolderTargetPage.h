// What the save wizards' target pages share: the target folder (typed or chosen with Browse), the
// "By Folder Name" and "By Message Date" sub-folder choices with the date format and its sample.
// Next is refused while no target folder is given. The pages add their own controls to the
// sizer between the target group and the folder hierarchy group.
#pragma once

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <string>

#include "app/browse/wizards/WizardPage.h"
#include "platform/DateTime.h"

class CFolderTargetPage : public CWizardPage {
public:
    CFolderTargetPage() = default;

    bool OnInitDialog() override;
    bool OnSetActive() override;
    int OnWizardNext() override;

    void OnBrowse();
    void OnDateFormatChange();

    // Puts the fields into the controls; takes the controls' contents into the fields.
    virtual void ShowFields();
    virtual void TakeFields();

    int m_byFolderName = 1;
    int m_byMessageDate = 0;
    std::wstring m_dateFormat;
    std::wstring m_targetFolder;

    wxChoice* DateFormatList() const { return m_dateFormats; }

protected:
    // Adds the page's own groups: before the hierarchy group, and inside it after the check boxes.
    virtual void AddOwnControls(wxBoxSizer& /*page*/) {}
    virtual void AddHierarchyControls(wxStaticBoxSizer& /*group*/) {}

private:
    wxTextCtrl* m_targetEdit = nullptr;  // 1061
    wxCheckBox* m_folderBox = nullptr;   // 1065
    wxCheckBox* m_dateBox = nullptr;     // 1066
    wxChoice* m_dateFormats = nullptr;   // 1067
    wxTextCtrl* m_dateSample = nullptr;  // 1068
    platform::DateTime m_openingTime;
};
