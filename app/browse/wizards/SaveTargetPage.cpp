// The save-items wizard's target page: the format list beside the shared target controls.
#include "app/browse/wizards/SaveTargetPage.h"

#include <wx/statbox.h>

void CSaveTargetPage::AddOwnControls(wxBoxSizer& page) {
    auto* group = new wxStaticBoxSizer(wxVERTICAL, this, L"Save Type");
    m_formats = new wxChoice(group->GetStaticBox(), 1064);
    // The position in this list is the format code PrepareRun looks up, so the order must not
    // change: choosing "Eml" gives 2.
    for (const wchar_t* format : {L"Msg Unicode", L"Msg", L"Eml", L"Rtf", L"Cal", L"VCal", L"VCard", L"HTML"})
        m_formats->Append(format);
    m_formatIndex = m_initialSaveFormat;
    group->Add(m_formats, 0, wxALL, 4);
    page.Add(group, 0, wxEXPAND | wxBOTTOM, 8);
}

void CSaveTargetPage::ShowFields() {
    CFolderTargetPage::ShowFields();
    // A code outside 0 to 7 leaves the list's selection as it is.
    if (m_formatIndex >= 0 && m_formatIndex < static_cast<int>(m_formats->GetCount()))
        m_formats->SetSelection(m_formatIndex);
}

void CSaveTargetPage::TakeFields() {
    CFolderTargetPage::TakeFields();
    // With nothing selected this is wxNOT_FOUND (-1), which replaces the earlier code.
    m_formatIndex = m_formats->GetSelection();
}
