/*
 * Asks the user for a target folder, starting from the one already in the field.
 */
#include "app/browse/controls/ChooserStartFolder.h"

#include <wx/dirdlg.h>
#include <wx/filename.h>
#include <wx/utils.h>

std::wstring ChooserStartFolder(const std::wstring& field) {
    // An empty field, a deleted folder and a path to a file all fall back to home.
    if (!field.empty() && wxFileName::DirExists(field)) return field;
    return wxGetHomeDir().ToStdWstring();
}

bool ChooseTargetFolder(wxWindow* parent, std::wstring& field) {
    wxDirDialog chooser(parent, L"Please select the target folder", ChooserStartFolder(field),
                        wxDD_DEFAULT_STYLE);
    if (chooser.ShowModal() != wxID_OK) return false;
    field = chooser.GetPath().ToStdWstring();
    return true;
}
