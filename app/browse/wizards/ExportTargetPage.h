// The export-to-PST wizard's third page: a new PST (folder, file name, store display name,
// Unicode, password) or an existing one, and an optional size after which the export goes on in a
// further file. Next checks the choice and works out the PST path and the size limit; a PST file
// that is one of the open stores (under any name) is refused, since a store that is read is never
// written to.
#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdint>
#include <string>

#include "app/browse/wizards/WizardPage.h"

class CExportTargetPage : public CWizardPage {
public:
    CExportTargetPage() = default;

    bool OnInitDialog() override;
    bool OnSetActive() override;
    int OnWizardNext() override;

    void EnableForMode(bool existing);
    void OnExistingPst();
    void OnNewPst();
    void OnPasswordCheck();
    void OnSplitCheck();
    void OnBrowsePst();
    void OnBrowseFolder();

    const std::wstring& GetPstPath() const { return m_pstPath; }
    std::wstring GetStoreName() const { return m_createNew ? m_storeName : std::wstring(); }
    std::wstring GetPassword() const { return m_createNew && m_passwordOn ? m_password : std::wstring(); }

    // The fields, in the order the page keeps them.
    std::wstring m_fileName;
    std::wstring m_existingPath;
    std::wstring m_folder;
    std::wstring m_pstPath;  // the page's result
    int m_createNew = 0;     // 1 new PST, 0 existing
    std::wstring m_password;
    int m_sizeValue = 0;
    int m_split = 0;
    int m_passwordOn = 0;
    std::int64_t m_sizeLimit = 0;  // bytes; set only when the split is on
    int m_unicode = 1;
    std::wstring m_storeName;

    // Puts the fields into the controls; takes the controls' contents into the fields.
    void ShowFields();
    void TakeFields();

    wxTextCtrl* FolderEdit() const { return m_folderEdit; }
    wxTextCtrl* FileNameEdit() const { return m_fileNameEdit; }
    wxTextCtrl* SizeEdit() const { return m_sizeEdit; }
    wxChoice* SizeUnit() const { return m_sizeUnit; }

private:
    wxRadioButton* m_existingRadio = nullptr;  // 1074
    wxRadioButton* m_newRadio = nullptr;       // 1075
    wxTextCtrl* m_existingEdit = nullptr;      // 1043
    wxButton* m_browsePst = nullptr;           // 1044
    wxStaticText* m_folderLabel = nullptr;     // 1076
    wxTextCtrl* m_folderEdit = nullptr;        // 1061
    wxButton* m_browseFolder = nullptr;        // 1060
    wxStaticText* m_fileNameLabel = nullptr;   // 1045
    wxTextCtrl* m_fileNameEdit = nullptr;      // 1046
    wxStaticText* m_storeLabel = nullptr;      // 1047
    wxTextCtrl* m_storeEdit = nullptr;         // 1048
    wxCheckBox* m_unicodeBox = nullptr;        // 1120
    wxCheckBox* m_passwordBox = nullptr;       // 1096
    wxTextCtrl* m_passwordEdit = nullptr;      // 1069
    wxCheckBox* m_splitBox = nullptr;          // 1095
    wxTextCtrl* m_sizeEdit = nullptr;          // 1068
    wxChoice* m_sizeUnit = nullptr;            // 1087
};

// The size limit for a split after value units ("MB" 100 to 51200, "GB" 1 to 50), in bytes; 0
// with the refusal's text when the value is out of range.
std::int64_t SplitSizeLimit(int value, bool gigabytes, std::wstring& refusal);
