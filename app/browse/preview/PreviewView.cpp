/*
 * Switches the pane between the tab book and the empty view, and keeps the frame's active category
 * in step with the chosen tab. ShowItem fills three tabs from the record; the body tab is fed
 * separately, with SetHeader and SetFacts called before ShowBody so that their texts appear with
 * that body.
 */
#include "app/browse/preview/PreviewView.h"

#include <wx/sizer.h>

#include "app/browse/controls/BrowseHost.h"
#include "app/browse/preview/DlgDefultPriview.h"
#include "app/browse/preview/DlgItemPriview.h"
#include "app/browse/preview/DlgPriviewAttachment.h"
#include "app/browse/preview/DlgPriviewFileds.h"
#include "app/browse/preview/DlgPriviewRecipient.h"

namespace {

constexpr int kAttachmentCategory = 3;

}  // namespace

CSCPreviewView::CSCPreviewView(wxWindow* parent, CBrowseHost* frame)
    : wxPanel(parent, wxID_ANY), m_frame(frame) {
    SetBackgroundColour(*wxWHITE);
    m_tabs = new wxNotebook(this, 1, wxDefaultPosition, wxDefaultSize, wxNB_TOP);
    m_body = new CDlgItemPriview(m_tabs);
    m_properties = new CDlgPriviewFileds(m_tabs);
    m_recipients = new CDlgPriviewRecipient(m_tabs);
    m_attachments = new CDlgPriviewAttachment(m_tabs, frame);
    // The pages must be added in the order of the Tab enum, because page indexes are compared with
    // its values.
    m_tabs->AddPage(m_body, L"Item Body");
    m_tabs->AddPage(m_properties, L"Item Property");
    m_tabs->AddPage(m_recipients, L"Recipient");
    m_tabs->AddPage(m_attachments, L"Attachment");
    m_default = new CDlgDefultPriview(this);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_tabs, 1, wxEXPAND);
    sizer->Add(m_default, 1, wxEXPAND);
    SetSizer(sizer);
    m_tabs->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& event) {
        event.Skip();
        // Page events travel up the window tree, so one from a book nested inside a tab could
        // arrive here as well.
        if (event.GetEventObject() == m_tabs) OnActiveTabChanged(event.GetSelection());
    });
    ShowTabs(false);
    // Until this is set, OnActiveTabChanged ignores tab changes, so building the pane can't alter
    // the frame's category.
    m_created = true;
}

void CSCPreviewView::ShowTabs(bool tabs) {
    // Both windows are tested because they both start out shown; the constructor's first call must
    // therefore go through and hide one.
    if (m_tabs->IsShown() == tabs && m_default->IsShown() == !tabs) return;
    m_tabs->Show(tabs);
    m_default->Show(!tabs);
    Layout();
}

bool CSCPreviewView::IsShowingTabs() const { return m_tabs->IsShown(); }

int CSCPreviewView::ActiveTab() const { return m_tabs->GetSelection(); }

void CSCPreviewView::ShowDefaultView() { ShowTabs(false); }

void CSCPreviewView::ShowItem(CMessageInfo* record) {
    if (m_frame != nullptr) m_savedCategory = m_frame->ActiveCategory();
    m_properties->FillProperties(record);
    m_attachments->FillAttachments(record);
    m_recipients->FillRecipients(record);
    ShowTabs(record != nullptr);
}

void CSCPreviewView::SetHeader(const std::wstring& subject, const std::wstring& from,
                               const std::wstring& date) {
    m_body->SetHeader(subject, from, date);
}

void CSCPreviewView::SetFacts(std::vector<PreviewFact> facts) { m_body->SetFacts(std::move(facts)); }

void CSCPreviewView::ShowBody(const std::wstring& path) {
    ShowTabs(true);
    m_body->Navigate(path);
}

void CSCPreviewView::OnActiveTabChanged(int tab) {
    if (!m_created || m_frame == nullptr) return;
    if (tab == kAttachmentTab) {
        // Noted before the switch; afterwards the active category would be the attachment one, and
        // leaving the tab would restore nothing.
        m_savedCategory = m_frame->ActiveCategory();
        m_frame->ActivateCategory(kAttachmentCategory);
    } else {
        m_frame->ActivateCategory(m_savedCategory);
    }
}

bool CSCPreviewView::IsAttachmentRowSelected() const {
    return ActiveTab() == kAttachmentTab && m_attachments->Grid()->HasSelectedRow();
}

int CSCPreviewView::CountAttachments(int& selected) const {
    // Set first, so that the early return also leaves the caller a defined count.
    selected = 0;
    if (ActiveTab() != kAttachmentTab) return 0;
    return m_attachments->Grid()->CountRows(selected);
}
