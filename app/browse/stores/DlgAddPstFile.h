// The "Add PST File" dialog: the store file, the temporary folder for the library's work files
// (preset to the user's temporary folder) and whether to scan the whole file ("Advanced Mode").
// The store file is chosen or typed; OK is refused until it is a file that can be read and a
// temporary folder is chosen.
#pragma once

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <string>

// The store chooser's filters: PST files, the OST files the library reads too, and all files.
inline constexpr wchar_t kStoreFileFilter[] =
    L"PST File(*.PST)|*.PST;*.pst|OST File(*.OST)|*.OST;*.ost|All Files(*.*)|*";

class CDlgAddPstFile : public wxDialog {
public:
    explicit CDlgAddPstFile(wxWindow* parent);

    // The fields, taken from the controls when a button is pressed.
    std::wstring m_storePath;
    std::wstring m_tempFolder;
    bool m_advancedMode = false;

    // Puts the fields into the controls.
    void ShowFields();
    // Takes the controls' contents into the fields.
    void TakeFields();
    // The OK button's check: closes with OK, or says what is missing and stays open.
    void OnOk(wxCommandEvent& event);

private:
    void OnBrowseStore(wxCommandEvent& event);
    void OnBrowseTempFolder(wxCommandEvent& event);

    wxTextCtrl* m_storeEdit;
    wxTextCtrl* m_tempEdit;
    wxCheckBox* m_advancedCheck;
};
