/*
 * A panel that one item list fills, keeping a caption text that it passes on to the frame.
 */
#include "app/browse/items/ItemView.h"

#include <wx/sizer.h>

#include "app/browse/controls/BrowseHost.h"
#include "app/browse/items/ItemList.h"

CSCItemView::CSCItemView(wxWindow* parent, CBrowseHost* frame) : wxPanel(parent, wxID_ANY), m_frame(frame) {
    m_list = new CSCItemList(this, frame);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_list, 1, wxEXPAND);
    SetSizer(sizer);
}

void CSCItemView::SetCaption(const std::wstring& text) {
    // After ResetCaption, a call with an empty text puts "Item List" on the bar.
    if (!text.empty()) m_caption = text;
    if (m_frame != nullptr) m_frame->SetCaptionText(m_caption);
}

void CSCItemView::ResetCaption() { m_caption = L"Item List"; }
