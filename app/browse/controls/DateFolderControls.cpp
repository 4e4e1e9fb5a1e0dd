// The date sub-folder controls: enabling, the format list and the sample.
#include "app/browse/controls/DateFolderControls.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include <ctime>

void OnByMessageDateClicked(const wxCheckBox& byMessageDate, wxWindow& formatList, wxWindow& sample) {
    const bool on = byMessageDate.GetValue();
    formatList.Enable(on);
    sample.Enable(on);
}

void FillDateFormats(wxChoice& formatList) {
    formatList.Clear();
    for (const wchar_t* format : kDateFolderFormats) formatList.Append(format);
    // Clear also drops the selection, and without one ShowDateSample would get an empty format.
    // Selecting from code sends no choice event, so the sample does not follow by itself.
    formatList.SetSelection(0);
}

void ShowDateSample(const wxChoice& formatList, wxTextCtrl& sample, const platform::DateTime& time) {
    // ChangeValue, unlike SetValue, sends no text event.
    sample.ChangeValue(time.Format(formatList.GetStringSelection().ToStdWstring()));
}

platform::DateTime LocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local) == nullptr) return {};
    // The C library counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    return platform::DateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                              local.tm_min, local.tm_sec);
}
