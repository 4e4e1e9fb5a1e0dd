// The "Open With" dialog for a file no program is associated with: the file's name and the
// programs that can open it (recommended ones first); OK opens the file with the chosen program
// and closes, or shows why it could not and stays open for another choice.
#pragma once

#include <wx/dialog.h>
#include <wx/listbox.h>

#include <string>
#include <vector>

#include "platform/DesktopOpen.h"

class CDlgOpenWith : public wxDialog {
public:
    CDlgOpenWith(wxWindow* parent, const std::wstring& path, std::vector<platform::ProgramChoice> programs);

    wxListBox* ProgramList() const { return m_list; }
    // Opens the file with the selected program.
    void OnOk(wxCommandEvent& event);

private:
    void OnDoubleClick(wxCommandEvent& event);
    void OnUpdateOk(wxUpdateUIEvent& event);

    std::wstring m_path;
    std::vector<platform::ProgramChoice> m_programs;
    wxListBox* m_list;
};
