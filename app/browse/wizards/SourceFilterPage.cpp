// The wizards' filter page: its two groups of controls, the date controls each date mode shows,
// the "Message Class" dialog behind "Add", and the filling of the filter record when the user
// goes on: the date part and the class part are written anew on every pass.
#include "app/browse/wizards/SourceFilterPage.h"

#include <wx/sizer.h>
#include <wx/statbox.h>

#include "app/browse/controls/MessageBoxes.h"
#include "app/browse/items/DlgMessageClass.h"

namespace {

// The position of a text is used directly as the date mode, so the order has to match the
// FILTER_DATE_ values.
const wchar_t* const kDateModes[] = {L"All",    L"Last 7 days", L"Last 30 days", L"Equal",
                                     L"Before", L"After",       L"Between"};

// Matches the order in which OnInitDialog appends "Include" and "Exclude".
constexpr int kExcludeIndex = 1;

// The date at midnight as the record keeps it; invalid for an invalid date.
platform::DateTime RecordDate(const wxDateTime& date) {
    if (!date.IsValid()) return {};
    // wxDateTime counts months from 0 and the record from 1, so January (0) becomes 1.
    return platform::DateTime(date.GetYear(), static_cast<int>(date.GetMonth()) + 1, date.GetDay(), 0, 0, 0);
}

// The picker's date with the field's time of day (midnight when the field has none).
wxDateTime WithPickedDate(const wxDateTime& field, const wxDateTime& picked) {
    if (!picked.IsValid()) return wxInvalidDateTime;
    if (!field.IsValid()) return picked.GetDateOnly();
    // A field of 10 March 14:30:05 with 12 March picked becomes 12 March 14:30:05. Both ends began
    // with the same time, so picking the same day for both makes them equal again, which
    // IsRefusedRange relies on.
    return wxDateTime(picked.GetDay(), picked.GetMonth(), picked.GetYear(), field.GetHour(),
                      field.GetMinute(), field.GetSecond(), field.GetMillisecond());
}

// A "Between" range that is refused: From after To, or both the same (equal, or both invalid).
bool IsRefusedRange(const wxDateTime& from, const wxDateTime& to) {
    // A range with just one valid end is let through. The validity checks come first because
    // invalid dates can't be compared.
    if (from.IsValid() != to.IsValid()) return false;
    if (!from.IsValid()) return true;
    return from.IsLaterThan(to) || from.IsEqualTo(to);
}

wxStaticText* Heading(wxWindow* parent, const wchar_t* text) {
    auto* heading = new wxStaticText(parent, wxID_ANY, text);
    heading->SetFont(heading->GetFont().Bold());
    return heading;
}

}  // namespace

// m_fromDate copies m_toDate instead of asking for the time again, so the two start exactly equal
// and an untouched "Between" range is refused. This needs m_toDate to be declared before
// m_fromDate, as members are initialised in that order.
CSourceFilterPage::CSourceFilterPage(int wizardKind)
    : m_toDate(wxDateTime::Now()), m_fromDate(m_toDate), m_wizardKind(wizardKind) {}

bool CSourceFilterPage::OnInitDialog() {
    BuildControls();
    m_includeChoice->Append(L"Include");
    m_includeChoice->Append(L"Exclude");
    m_includeChoice->SetSelection(0);
    for (const wchar_t* mode : kDateModes) m_dateModeChoice->Append(mode);
    // Setting the selection from code sends no choice event, so UpdateDateControls is called by
    // hand. It reads the mode back from the control, so the selection has to come first.
    m_dateModeChoice->SetSelection(FILTER_DATE_ALL);
    UpdateDateControls();
    m_duplicateHeading->Hide();
    m_duplicateHint->Hide();
    m_includeDuplicatesBox->Hide();
    Layout();
    return true;
}

// Creates the controls with the fields' values and leaves the choice lists empty for OnInitDialog
// to fill. The controls of each group are children of its static box, not of the page, as
// wxStaticBoxSizer expects.
void CSourceFilterPage::BuildControls() {
    auto* classGroup = new wxStaticBoxSizer(wxHORIZONTAL, this, L"Select the Message Class");
    wxStaticBox* classBox = classGroup->GetStaticBox();
    m_includeChoice = new wxChoice(classBox, kIncludeId);
    m_classEdit = new wxTextCtrl(classBox, kClassEditId, m_classText);
    auto* add = new wxButton(classBox, kEditClassesId, L"Add");
    const wxSizerFlags centred = wxSizerFlags().CentreVertical().Border(wxALL, 5);
    classGroup->Add(new wxStaticText(classBox, wxID_ANY, L"Message Class"), centred);
    classGroup->Add(m_includeChoice, centred);
    classGroup->Add(m_classEdit, wxSizerFlags(1).CentreVertical().Border(wxALL, 5));
    classGroup->Add(add, centred);

    auto* dateGroup = new wxStaticBoxSizer(wxHORIZONTAL, this, L"Select the Message Date");
    wxStaticBox* dateBox = dateGroup->GetStaticBox();
    m_dateModeChoice = new wxChoice(dateBox, kDateModeId);
    m_fromLabel = new wxStaticText(dateBox, kFromLabelId, L"From:");
    m_fromPicker = new wxDatePickerCtrl(dateBox, kFromPickerId, m_fromDate, wxDefaultPosition, wxDefaultSize,
                                        wxDP_DROPDOWN | wxDP_SHOWCENTURY);
    m_toLabel = new wxStaticText(dateBox, kToLabelId, L"To:");
    m_toPicker = new wxDatePickerCtrl(dateBox, kToPickerId, m_toDate, wxDefaultPosition, wxDefaultSize,
                                      wxDP_DROPDOWN | wxDP_SHOWCENTURY);
    dateGroup->Add(m_dateModeChoice, centred);
    dateGroup->Add(m_fromLabel, centred);
    dateGroup->Add(m_fromPicker, centred);
    dateGroup->Add(m_toLabel, centred);
    dateGroup->Add(m_toPicker, centred);

    m_duplicateHeading = Heading(this, L"Duplicate Item Filter");
    m_duplicateHint = new wxStaticText(this, wxID_ANY, L"Select or Unselect Duplicate Item Option");
    m_includeDuplicatesBox = new wxCheckBox(this, kIncludeDuplicatesId, L"Include Duplicate Item");
    m_includeDuplicatesBox->SetValue(m_includeDuplicates != 0);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(Heading(this, L"Message Class Filter"), wxSizerFlags().Border(wxLEFT | wxRIGHT | wxTOP, 10));
    sizer->Add(classGroup, wxSizerFlags().Expand().Border(wxALL, 10));
    sizer->Add(Heading(this, L"Message Date Range"), wxSizerFlags().Border(wxLEFT | wxRIGHT | wxTOP, 10));
    sizer->Add(dateGroup, wxSizerFlags().Expand().Border(wxALL, 10));
    sizer->Add(m_duplicateHeading, wxSizerFlags().Border(wxLEFT | wxRIGHT | wxTOP, 10));
    sizer->Add(m_duplicateHint, wxSizerFlags().Border(wxLEFT | wxRIGHT, 10));
    sizer->Add(m_includeDuplicatesBox, wxSizerFlags().Border(wxALL, 10));
    SetSizer(sizer);

    m_dateModeChoice->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { UpdateDateControls(); });
    add->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnEditClasses(); });
}

void CSourceFilterPage::ReadControls() {
    // Before OnInitDialog there are no controls, and the fields then keep their values.
    if (m_classEdit == nullptr) return;
    m_classText = m_classEdit->GetValue().ToStdWstring();
    const int mode = m_dateModeChoice->GetSelection();
    // No selection counts as "All", so the mode is a valid index wherever it is used later.
    m_dateMode = mode == wxNOT_FOUND ? FILTER_DATE_ALL : mode;
    m_fromDate = WithPickedDate(m_fromDate, m_fromPicker->GetValue());
    m_toDate = WithPickedDate(m_toDate, m_toPicker->GetValue());
    m_includeDuplicates = m_includeDuplicatesBox->GetValue() ? 1 : 0;
}

// The include choice is not written back: it has no field and lives in its control alone.
void CSourceFilterPage::WriteControls() {
    if (m_classEdit == nullptr) return;
    // ChangeValue sets the text without sending a text event, which SetValue would do.
    m_classEdit->ChangeValue(m_classText);
    m_dateModeChoice->SetSelection(m_dateMode);
    // An invalid date leaves the picker showing what it had.
    if (m_fromDate.IsValid()) m_fromPicker->SetValue(m_fromDate);
    if (m_toDate.IsValid()) m_toPicker->SetValue(m_toDate);
    m_includeDuplicatesBox->SetValue(m_includeDuplicates != 0);
}

bool CSourceFilterPage::OnSetActive() {
    // On the first activation the controls still hold what OnInitDialog gave them.
    if (m_activated) WriteControls();
    m_activated = true;
    return true;
}

void CSourceFilterPage::UpdateDateControls() {
    ReadControls();
    const bool single = m_dateMode == FILTER_DATE_EQUAL || m_dateMode == FILTER_DATE_BEFORE ||
                        m_dateMode == FILTER_DATE_AFTER;
    const bool range = m_dateMode == FILTER_DATE_BETWEEN;
    // A single date needs no "From:" label; a range names both ends.
    m_fromLabel->SetLabel(range ? L"From:" : L"");
    m_toLabel->SetLabel(range ? L"To:" : L"");
    m_fromLabel->Show(single || range);
    m_fromPicker->Show(single || range);
    m_toLabel->Show(range);
    m_toPicker->Show(range);
    // Hidden controls take no space in a sizer, so the row has to be laid out again after each
    // change.
    Layout();
}

void CSourceFilterPage::OnEditClasses() {
    // Takes in typed text for the dialog and also the other controls: WriteControls below puts all
    // the fields back and would otherwise undo newer choices with old values. Cancelling changes
    // no control.
    ReadControls();
    CDlgMessageClass dialog(this);
    dialog.SetClassList(m_classText);
    if (dialog.ShowModal() != wxID_OK) return;
    m_classText = dialog.ClassList();
    WriteControls();
}

// Returning -1 keeps the wizard on this page and 0 lets it go on. A refused range returns before
// the record is touched, so m_filter keeps what an earlier pass wrote.
int CSourceFilterPage::OnWizardNext() {
    ReadControls();
    if (m_dateMode == FILTER_DATE_BETWEEN && IsRefusedRange(m_fromDate, m_toDate)) {
        ShowMessageBox(L"\"From\" date is less then \"To\" date.", BoxKind::Information, {}, this);
        return -1;
    }
    FillDateSettings();
    // Each pass replaces the class settings of an earlier one.
    m_filter.m_messageClasses.clear();
    // With an empty class text these values stand and the class part is off.
    m_filter.m_classesInclude = 1;
    m_filter.m_classesOn = 0;
    if (!m_classText.empty()) {
        // Only a selected "Exclude" excludes; no selection counts as "Include".
        m_filter.m_classesInclude = m_includeChoice->GetSelection() == kExcludeIndex ? 0 : 1;
        m_filter.m_classesOn = 1;
        // Empty parts between repeated ";" vanish; spaces stay part of a class.
        m_filter.m_messageClasses = SplitDisplayText(m_classText);
    }
    return 0;
}

// Turns the page's date mode into the record's switch, mode and dates. Dates a mode doesn't need
// are not cleared, so m_from and m_to may still hold those of an earlier pass; readers have to go
// by m_dateOn and m_dateMode.
void CSourceFilterPage::FillDateSettings() {
    const wxDateTime today = wxDateTime::Today();
    m_filter.m_dateOn = 1;
    m_filter.m_dateMode = m_dateMode;
    switch (m_dateMode) {
        case FILTER_DATE_ALL:
            m_filter.m_dateOn = 0;
            break;
        case FILTER_DATE_LAST_7_DAYS:
        case FILTER_DATE_LAST_30_DAYS: {
            // The relative modes become a fixed "Between" range, counted from the day the user
            // goes on. On 31 March, 7 days give 24 to 31 March and 30 days give 1 to 31 March.
            const int days = m_dateMode == FILTER_DATE_LAST_7_DAYS ? 7 : 30;
            m_filter.m_to = RecordDate(today);
            m_filter.m_from = RecordDate(today - wxDateSpan::Days(days));
            m_filter.m_dateMode = FILTER_DATE_BETWEEN;
            break;
        }
        case FILTER_DATE_EQUAL:
        case FILTER_DATE_BEFORE:
        case FILTER_DATE_AFTER:
            // The single-date modes keep their one date in m_from.
            m_filter.m_from = RecordDate(m_fromDate);
            break;
        // This is "Between". The times of day used in the range check are dropped here, as
        // RecordDate stores midnight.
        default:
            m_filter.m_to = RecordDate(m_toDate);
            m_filter.m_from = RecordDate(m_fromDate);
            break;
    }
}
