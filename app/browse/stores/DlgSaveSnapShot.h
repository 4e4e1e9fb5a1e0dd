// The "Save Recovery Snapshots" dialog for one open store: it shows the store's path and asks for
// the folder the snapshot goes to ("Target:", chosen with Browse) and the snapshot's name. OK is
// refused while either is empty, and for a name that would put the file outside the chosen folder.
#pragma once

#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>

class CDlgSaveSnapShot : public wxDialog {
public:
    CDlgSaveSnapShot(wxWindow* parent, const std::wstring& storePath);

    // The fields, taken from the controls when a button is pressed.
    std::wstring m_storePath;
    std::wstring m_targetFolder;
    std::wstring m_snapshotName;  // as typed: the caller adds ".qrsnp"

    // Puts the fields into the controls.
    void ShowFields();
    // Takes the controls' contents into the fields.
    void TakeFields();
    // The OK button's check: closes with OK, or says what is missing and stays open.
    void OnOk(wxCommandEvent& event);

    wxStaticText* StoreText() const { return m_storeText; }

private:
    void OnBrowse(wxCommandEvent& event);

    wxStaticText* m_storeText;
    wxTextCtrl* m_targetEdit;
    wxTextCtrl* m_nameEdit;
};
