#include "app/browse/ItemView.h"

#include <wx/sizer.h>

#include "app/browse/MainFrame.h"

CSCItemView::CSCItemView(wxWindow* parent, CMainFrame* frame) : wxPanel(parent, wxID_ANY), m_frame(frame) {
    m_list = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL);
    m_list->AppendColumn(L"!", wxLIST_FORMAT_LEFT, 24);
    m_list->AppendColumn(wxString(), wxLIST_FORMAT_LEFT, 24);
    m_list->AppendColumn(L"@", wxLIST_FORMAT_LEFT, 24);
    m_list->AppendColumn(L"From", wxLIST_FORMAT_LEFT, 200);
    m_list->AppendColumn(L"Subject", wxLIST_FORMAT_LEFT, 300);
    m_list->AppendColumn(L"Date/Time", wxLIST_FORMAT_LEFT, 200);
    m_list->SetItemCount(0);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_list, 1, wxEXPAND);
    SetSizer(sizer);
}

void CSCItemView::SetCaption(const std::wstring& text) {
    if (!text.empty()) m_caption = text;
    if (m_frame != nullptr) m_frame->SetCaptionText(m_caption);
}

void CSCItemView::ResetCaption() { m_caption = L"Item List"; }
