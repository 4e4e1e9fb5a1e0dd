// The second page of the save and export wizards: which items of the ticked folders are taken,
// by message class (a ";"-joined list to include or exclude) and by message date (all, the last
// 7 or 30 days, on, before or after a date, or between two dates). Going on writes the choice
// into the page's filter record, which the run that follows reads for every item.
#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/datectrl.h>
#include <wx/datetime.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>

#include "app/browse/wizards/WizardPage.h"
#include "app/model/ItemFilter.h"

class CSourceFilterPage : public CWizardPage {
public:
    // Control ids.
    static constexpr int kClassEditId = 1079;
    static constexpr int kDateModeId = 1080;
    static constexpr int kFromLabelId = 1050;
    static constexpr int kToLabelId = 1051;
    static constexpr int kFromPickerId = 1081;
    static constexpr int kToPickerId = 1082;
    static constexpr int kIncludeId = 1083;
    static constexpr int kEditClassesId = 1062;
    static constexpr int kIncludeDuplicatesId = 1095;

    // The wizard kind: 0 for the save wizards, 1 for the export wizards (the page is the same).
    explicit CSourceFilterPage(int wizardKind);

    // Builds the controls: "Include" and "All" chosen, the duplicate-item options hidden.
    bool OnInitDialog() override;
    // Refreshes the controls from the fields on every activation but the first.
    bool OnSetActive() override;
    // Refuses an empty or reversed "Between" range; otherwise fills the filter record.
    int OnWizardNext() override;

    // Shows the date controls the chosen date mode uses.
    void UpdateDateControls();
    // "Add": lets the user choose the classes in the "Message Class" dialog.
    void OnEditClasses();

    CFilterSettings* FilterSettings() { return &m_filter; }
    int WizardKind() const { return m_wizardKind; }

    wxTextCtrl* ClassEdit() const { return m_classEdit; }
    wxChoice* IncludeChoice() const { return m_includeChoice; }
    wxChoice* DateModeChoice() const { return m_dateModeChoice; }
    wxStaticText* FromLabel() const { return m_fromLabel; }
    wxStaticText* ToLabel() const { return m_toLabel; }
    wxDatePickerCtrl* FromPicker() const { return m_fromPicker; }
    wxDatePickerCtrl* ToPicker() const { return m_toPicker; }

private:
    void BuildControls();
    // Fields from the controls and back.
    void ReadControls();
    void WriteControls();
    void FillDateSettings();

    CFilterSettings m_filter;
    // The message classes joined by ";".
    std::wstring m_classText;
    // Both the moment of the page's construction until the user picks a date; a picked date
    // replaces only the date part, so that untouched pickers stay equal to the second.
    wxDateTime m_toDate;
    wxDateTime m_fromDate;
    // The index of the date mode choice (FilterDateMode order).
    int m_dateMode = FILTER_DATE_ALL;
    // The hidden "Include Duplicate Item" box; not read by the runs.
    int m_includeDuplicates = 1;
    int m_wizardKind;
    bool m_activated = false;

    wxTextCtrl* m_classEdit = nullptr;
    wxChoice* m_includeChoice = nullptr;
    wxChoice* m_dateModeChoice = nullptr;
    wxStaticText* m_fromLabel = nullptr;
    wxStaticText* m_toLabel = nullptr;
    wxDatePickerCtrl* m_fromPicker = nullptr;
    wxDatePickerCtrl* m_toPicker = nullptr;
    wxCheckBox* m_includeDuplicatesBox = nullptr;
    wxStaticText* m_duplicateHeading = nullptr;
    wxStaticText* m_duplicateHint = nullptr;
};
