#include "app/browse/controls/ChooserStartFolder.h"

#include <wx/filename.h>
#include <wx/utils.h>

std::wstring ChooserStartFolder(const std::wstring& field) {
    if (!field.empty() && wxFileName::DirExists(field)) return field;
    return wxGetHomeDir().ToStdWstring();
}
