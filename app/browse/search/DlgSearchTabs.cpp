// The search dialog's criteria tabs: their controls, the date controls each date mode shows,
// the attachment fields that only "Attachment Item" uses, and the filling of the criteria.
#include "app/browse/search/DlgSearchTabs.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/datectrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/browse/controls/MessageBoxes.h"
#include "app/browse/items/DlgMessageClass.h"
#include "platform/Text.h"

namespace {

constexpr const wchar_t* kMultiValueHint = L"Used separate; for multi value search";
constexpr const wchar_t* kGeneralLabels[] = {L"Subject", L"From", L"To", L"Cc", L"Bcc"};
// The position of an entry is its mode: the selection index is compared directly with the
// FILTER_DATE_ constants and stored as the criteria's date mode. Reordering or inserting a label
// here therefore needs the same change in those constants.
constexpr const wchar_t* kDateModes[] = {L"All",       L"Last 7 Days",  L"Last 30 days", L"Equal",
                                         L"Less Then", L"Greater Then", L"Between"};
// The selection index goes into the criteria unchanged, and kAttachmentItem has to stay the index
// of the last entry.
constexpr const wchar_t* kAttachmentOptions[] = {L"All Item", L"No Attachment", L"Attachment Item"};
constexpr int kAttachmentItem = 2;

// Only the ends are stripped. For ";;a;b;;" the first other character is at 2 and the last at 4,
// so three characters are taken: "a;b".
std::wstring StripSemicolons(const std::wstring& text) {
    const std::size_t first = text.find_first_not_of(L';');
    // Text that is empty or all semicolons ends here, so the search from the back below always
    // finds a character.
    if (first == std::wstring::npos) return {};
    return text.substr(first, text.find_last_not_of(L';') - first + 1);
}

std::wstring TrimmedValue(const wxTextCtrl* edit) { return platform::Trim(edit->GetValue().ToStdWstring()); }

wxStaticText* BoldHint(wxWindow* parent) {
    // Each tab creates a hint with this same id, so a lookup by id has to start at the tab, not at
    // the dialog.
    auto* hint = new wxStaticText(parent, 270, wxString());
    hint->SetFont(hint->GetFont().Bold());
    hint->SetLabel(kMultiValueHint);  // sized for the bold font
    return hint;
}

wxStaticText* Heading(wxWindow* parent, const wchar_t* text) {
    auto* heading = new wxStaticText(parent, wxID_ANY, wxString());
    // As in BoldHint, the font is set before the text so that the control is measured with bold
    // letters.
    heading->SetFont(heading->GetFont().Bold());
    heading->SetLabel(text);
    return heading;
}

// The picker's date at midnight; invalid when the picker holds none.
platform::DateTime Midnight(const wxDateTime& date) {
    if (!date.IsValid()) return {};
    // wxDateTime counts months from 0, so March arrives as 2 and is passed on as 3.
    return platform::DateTime(date.GetYear(), static_cast<int>(date.GetMonth()) + 1, date.GetDay(), 0, 0, 0);
}

// A "Between" range that can't be searched: an end without a date, From after To, or both the
// same.
bool IsRefusedRange(const wxDateTime& from, const wxDateTime& to) {
    // Validity comes first because wxDateTime must not compare invalid dates.
    if (!from.IsValid() || !to.IsValid()) return true;
    // Both ends are later cut to midnight, so the same day picked twice would give two identical
    // bounds. One single day is searched with "Equal" instead.
    return from.IsLaterThan(to) || from.IsEqualTo(to);
}

}  // namespace

// ---- General

CDlgSearchGen::CDlgSearchGen(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
    auto* fields = new wxFlexGridSizer(3, wxSize(7, 6));
    fields->AddGrowableCol(1);
    // One index links the edit, its exclude box, both id arrays, the label and the row of the
    // table in GetCriteria. A new field has to be added to all of them at the same position.
    for (std::size_t field = 0; field < m_edits.size(); ++field) {
        m_edits[field] = new wxTextCtrl(this, kEditIds[field]);
        m_excludes[field] = new wxCheckBox(this, kExcludeIds[field], L"Is Exclude");
        fields->Add(new wxStaticText(this, wxID_ANY, kGeneralLabels[field]), wxSizerFlags().CentreVertical());
        fields->Add(m_edits[field], wxSizerFlags().Expand().CentreVertical());
        fields->Add(m_excludes[field], wxSizerFlags().CentreVertical());
    }
    m_readStatus = new wxChoice(this, kReadStatusId);
    for (const wchar_t* item : {L"All Item", L"Read Item", L"Unread Item"}) m_readStatus->Append(item);
    // Entry 0, "All Item", is also the value GetCriteria falls back to when nothing is selected.
    m_readStatus->SetSelection(0);
    fields->Add(new wxStaticText(this, wxID_ANY, L"Read Status"), wxSizerFlags().CentreVertical());
    fields->Add(m_readStatus, wxSizerFlags().CentreVertical());
    // Fills the third cell of the row, which has no exclude box, so that anything added later
    // starts in the first column.
    fields->AddSpacer(0);

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(fields, wxSizerFlags().Expand().Border(wxALL, 7));
    column->Add(BoldHint(this), wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, 7));
    SetSizer(column);
}

// Cuts off one term per pass and strips the rest again, which swallows runs of semicolons. ";a;;b;
// c" becomes "a;;b; c", gives "a", leaves "b; c", gives "b", and the last term is " c" with its
// blank kept.
void CDlgSearchGen::SplitTerms(std::wstring text, TermList& list) {
    text = StripSemicolons(text);
    // Stripped text can't begin with a semicolon, so the search may start at 1; for empty text
    // that start is past the end and simply finds nothing.
    for (std::size_t cut = text.find(L';', 1); cut != std::wstring::npos; cut = text.find(L';', 1)) {
        std::wstring term = StripSemicolons(text.substr(0, cut));
        if (!term.empty()) list.push_back(std::move(term));
        // The cut is never the last character, because the end was stripped too. Something always
        // remains after it, and the text gets shorter on every pass.
        text = StripSemicolons(text.substr(cut + 1));
    }
    if (!text.empty()) list.push_back(std::move(text));
}

// Terms are appended, and an empty field leaves its part of the criteria as it was. The caller has
// to pass criteria that hold nothing from an earlier search.
bool CDlgSearchGen::GetCriteria(CSearchCriteria& criteria) {
    struct Field {
        TermList* terms;
        std::uint8_t* include;
        std::uint8_t* on;
    };
    // The rows follow the order of the edits: Subject, From, To, Cc, Bcc. The "From" edit fills
    // the sender part.
    const Field fields[] = {{&criteria.m_subjectTerms, &criteria.m_subjectInclude, &criteria.m_subjectOn},
                            {&criteria.m_senderTerms, &criteria.m_senderInclude, &criteria.m_senderOn},
                            {&criteria.m_toTerms, &criteria.m_toInclude, &criteria.m_toOn},
                            {&criteria.m_ccTerms, &criteria.m_ccInclude, &criteria.m_ccOn},
                            {&criteria.m_bccTerms, &criteria.m_bccInclude, &criteria.m_bccOn}};
    for (std::size_t field = 0; field < m_edits.size(); ++field) {
        const std::wstring text = TrimmedValue(m_edits[field]);
        // The exclude box of an empty field has no effect, as neither of its flags is written.
        if (text.empty()) continue;
        // The box is stored inverted below: ticked gives include 0, unticked gives 1.
        SplitTerms(text, *fields[field].terms);
        *fields[field].include = m_excludes[field]->GetValue() ? 0 : 1;
        *fields[field].on = 1;
    }
    // A choice without a selection reports -1, which is raised to 0, "All Item".
    criteria.m_readStatus = std::max(0, m_readStatus->GetSelection());
    return true;
}

// ---- Advanced

CDlgSearchAddvanced::CDlgSearchAddvanced(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
    // Both pickers start on the same date, so "Between" is refused until the user changes one of
    // them.
    const wxDateTime now = wxDateTime::Now();
    m_classEdit = new wxTextCtrl(this, kClassEditId);
    m_excludeClass = new wxCheckBox(this, kExcludeClassId, L"Is Exclude Message Class");
    auto* add = new wxButton(this, kAddId, L"Add");
    m_dateMode = new wxChoice(this, kDateModeId);
    m_fromLabel = new wxStaticText(this, kFromLabelId, L"From");
    // wxDP_ALLOWNONE lets the user clear the date. The picker then returns an invalid wxDateTime,
    // which IsRefusedRange and Midnight both check for.
    m_fromPicker = new wxDatePickerCtrl(this, kFromPickerId, now, wxDefaultPosition, wxDefaultSize,
                                        wxDP_DROPDOWN | wxDP_SHOWCENTURY | wxDP_ALLOWNONE);
    m_toLabel = new wxStaticText(this, kToLabelId, L"To");
    m_toPicker = new wxDatePickerCtrl(this, kToPickerId, now, wxDefaultPosition, wxDefaultSize,
                                      wxDP_DROPDOWN | wxDP_SHOWCENTURY | wxDP_ALLOWNONE);
    m_attachmentOption = new wxChoice(this, kAttachmentOptionId);
    m_nameLabel = new wxStaticText(this, kNameLabelId, L"Attachment Name");
    m_nameEdit = new wxTextCtrl(this, kNameEditId);
    m_typeLabel = new wxStaticText(this, kTypeLabelId, L"Attachment Type");
    m_typeEdit = new wxTextCtrl(this, kTypeEditId);

    const wxSizerFlags centred = wxSizerFlags().CentreVertical().Border(wxRIGHT, 7);
    auto* classRow = new wxBoxSizer(wxHORIZONTAL);
    classRow->Add(m_classEdit, wxSizerFlags(1).CentreVertical().Border(wxRIGHT, 14));
    classRow->Add(add, wxSizerFlags().CentreVertical());
    auto* dateRow = new wxBoxSizer(wxHORIZONTAL);
    dateRow->Add(m_dateMode, centred);
    dateRow->Add(m_fromLabel, centred);
    dateRow->Add(m_fromPicker, centred);
    dateRow->Add(m_toLabel, centred);
    dateRow->Add(m_toPicker, centred);
    auto* attachmentFields = new wxFlexGridSizer(2, wxSize(7, 6));
    attachmentFields->AddGrowableCol(1);
    attachmentFields->Add(m_nameLabel, wxSizerFlags().CentreVertical());
    attachmentFields->Add(m_nameEdit, wxSizerFlags().Expand());
    attachmentFields->Add(m_typeLabel, wxSizerFlags().CentreVertical());
    attachmentFields->Add(m_typeEdit, wxSizerFlags().Expand());

    auto* column = new wxBoxSizer(wxVERTICAL);
    const wxSizerFlags row = wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxTOP, 7);
    column->Add(Heading(this, L"Message Class"), row);
    column->Add(classRow, row);
    column->Add(m_excludeClass, row);
    column->Add(Heading(this, L"Message Date"), row);
    column->Add(dateRow, row);
    column->Add(Heading(this, L"Attachment"), row);
    column->Add(m_attachmentOption, wxSizerFlags().Border(wxLEFT | wxRIGHT | wxTOP, 7));
    column->Add(attachmentFields, row);
    column->Add(BoldHint(this), wxSizerFlags().Expand().Border(wxALL, 7));
    SetSizer(column);

    for (const wchar_t* mode : kDateModes) m_dateMode->Append(mode);
    m_dateMode->SetSelection(FILTER_DATE_ALL);
    for (const wchar_t* option : kAttachmentOptions) m_attachmentOption->Append(option);
    m_attachmentOption->SetSelection(0);
    // SetSelection sends no event, so the state that fits the first option is set by hand.
    EnableAttachmentFields(false);
    // Room for the date controls of every mode (all shown so far).
    SetMinSize(GetBestSize());
    // Has to come after the size is measured: it hides the date controls, and a sizer reserves no
    // room for hidden ones.
    UpdateDateControls();

    m_dateMode->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { UpdateDateControls(); });
    m_attachmentOption->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        EnableAttachmentFields(m_attachmentOption->GetSelection() == kAttachmentItem);
    });
    add->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnEditClasses(); });
}

void CDlgSearchAddvanced::UpdateDateControls() {
    const int mode = m_dateMode->GetSelection();
    // Relies on the constants for "Equal", "Less Then" and "Greater Then" being consecutive. For
    // "All" and the two "Last" modes both flags are false and every date control is hidden.
    const bool single = mode >= FILTER_DATE_EQUAL && mode <= FILTER_DATE_AFTER;
    const bool range = mode == FILTER_DATE_BETWEEN;
    // A single date borrows the "From" picker, with its label blanked because the date is not the
    // start of a range.
    m_fromLabel->SetLabel(range ? L"From" : L"");
    m_toLabel->SetLabel(L"To");
    m_fromLabel->Show(single || range);
    m_fromPicker->Show(single || range);
    m_toLabel->Show(range);
    m_toPicker->Show(range);
    // Showing, hiding and relabelling don't move the neighbours; the row closes up only with a new
    // layout.
    Layout();
}

// Disabling keeps the typed text, so it is back when the option is chosen again. GetCriteria
// checks the option itself and ignores text left here.
void CDlgSearchAddvanced::EnableAttachmentFields(bool on) {
    m_nameLabel->Enable(on);
    m_typeLabel->Enable(on);
    m_nameEdit->Enable(on);
    m_typeEdit->Enable(on);
}

void CDlgSearchAddvanced::OnEditClasses() {
    CDlgMessageClass picker(this);
    picker.SetClassList(m_classEdit->GetValue().ToStdWstring());
    // The picker was given the current text, so its result replaces the whole field. Cancel leaves
    // the field alone, and ChangeValue sends no text event.
    if (picker.ShowModal() == wxID_OK) m_classEdit->ChangeValue(picker.ClassList());
}

// The range is checked before anything is written, so a refused search leaves the criteria
// untouched.
bool CDlgSearchAddvanced::GetCriteria(CSearchCriteria& criteria) {
    const int mode = std::max(0, m_dateMode->GetSelection());
    const wxDateTime fromPicked = m_fromPicker->GetValue();
    const wxDateTime toPicked = m_toPicker->GetValue();
    if (mode == FILTER_DATE_BETWEEN && IsRefusedRange(fromPicked, toPicked)) {
        ShowMessageBox(L"\"From\" date is less then \"To\" date.", BoxKind::Information, {}, this);
        return false;
    }
    const wxDateTime today = wxDateTime::Today();
    if (mode != FILTER_DATE_ALL) {
        criteria.m_dateOn = 1;
        criteria.m_dateMode = mode;
        // The "Last" modes are turned into a "Between" range, replacing the mode stored just
        // above. On 31 March, "Last 7 Days" gives 24 March 00:00 to 31 March 00:00.
        if (mode == FILTER_DATE_LAST_7_DAYS || mode == FILTER_DATE_LAST_30_DAYS) {
            const int days = mode == FILTER_DATE_LAST_7_DAYS ? 7 : 30;
            criteria.m_to = Midnight(today);
            // wxDateSpan counts calendar days, so a clock change within the span doesn't move the
            // result to another day.
            criteria.m_from = Midnight(today - wxDateSpan::Days(days));
            criteria.m_dateMode = FILTER_DATE_BETWEEN;
        } else if (mode == FILTER_DATE_BETWEEN) {
            criteria.m_from = Midnight(fromPicked);
            criteria.m_to = Midnight(toPicked);
        } else {
            // "Equal", "Less Then" and "Greater Then" need one date, kept in the from value; the
            // stored mode tells them apart.
            criteria.m_from = Midnight(fromPicked);
        }
    }
    // As on the General tab, an empty class field leaves its part switched off, whatever the
    // exclude box says.
    if (const std::wstring classes = TrimmedValue(m_classEdit); !classes.empty()) {
        criteria.m_classesInclude = m_excludeClass->GetValue() ? 0 : 1;
        criteria.m_classesOn = 1;
        CDlgSearchGen::SplitTerms(classes, criteria.m_messageClasses);
    }
    criteria.m_attachmentOption = std::max(0, m_attachmentOption->GetSelection());
    // Name and type are separate conditions, each switched on only by its own text. Unlike the
    // other term lists they have no exclude flag.
    if (criteria.m_attachmentOption == kAttachmentItem) {
        if (const std::wstring names = TrimmedValue(m_nameEdit); !names.empty()) {
            criteria.m_attachmentNameOn = 1;
            CDlgSearchGen::SplitTerms(names, criteria.m_attachmentNameTerms);
        }
        if (const std::wstring types = TrimmedValue(m_typeEdit); !types.empty()) {
            criteria.m_attachmentTypeOn = 1;
            CDlgSearchGen::SplitTerms(types, criteria.m_attachmentTypeTerms);
        }
    }
    return true;
}

// ---- The tab window

CSearchTab::CSearchTab(wxWindow* parent) : wxNotebook(parent, 1, wxDefaultPosition, wxDefaultSize, wxNB_TOP) {
    // The pages are children of the notebook, which destroys them; the members are plain pointers
    // for access. The order of the AddPage calls fixes the page indexes.
    m_general = new CDlgSearchGen(this);
    m_advanced = new CDlgSearchAddvanced(this);
    AddPage(m_general, L"General");
    AddPage(m_advanced, L"Advanced");
}
