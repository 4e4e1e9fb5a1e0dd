// The date sub-folder controls that the list save dialogs and the save wizard's target pages
// share: the "By Message Date" check box, the date format list and the sample of the chosen
// format. The list holds six strftime formats; the sample shows a fixed time in the format.
#pragma once

#include <string>

#include "platform/DateTime.h"

class wxCheckBox;
class wxChoice;
class wxTextCtrl;
class wxWindow;

// The date formats of the format list, first the one selected at the start.
inline constexpr const wchar_t* kDateFolderFormats[] = {L"%d-%m-%y", L"%d-%m-%Y",      L"%m-%d-%y",
                                                        L"%m-%d-%Y", L"%A, %B %d, %Y", L"%A, %B %d, %y"};

// The format list and the sample are enabled exactly when the check box is ticked.
void OnByMessageDateClicked(const wxCheckBox& byMessageDate, wxWindow& formatList, wxWindow& sample);

// Fills the format list with the six formats and selects the first.
void FillDateFormats(wxChoice& formatList);

// Shows the time in the format list's current format in the sample.
void ShowDateSample(const wxChoice& formatList, wxTextCtrl& sample, const platform::DateTime& time);

// The machine's local time now (seconds).
platform::DateTime LocalTimeNow();
