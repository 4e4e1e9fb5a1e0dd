/*
 * Work starts the listing of one folder, and the progress messages that come back set the total or
 * raise the count. The count is exact after each message, while the bar and text are redrawn only
 * when the pacer allows it and once more when the run ends.
 */
#include "app/browse/stores/DlgGetItemProgress.h"

#include "app/model/ParserLibrary.h"
#include "shared/ParserProtocol.h"

CDlgGetItemProgress::CDlgGetItemProgress(wxWindow* parent, CParserLibrary* parser,
                                         platform::WindowHandle itemWindow,
                                         platform::TreeItemHandle folderItem)
    : CParserProgressDialog(parent, parser), m_itemWindow(itemWindow), m_folderItem(folderItem) {
    auto* body = new wxBoxSizer(wxHORIZONTAL);
    body->Add(new wxStaticText(this, wxID_ANY, L"Item Found: "), 0, wxALIGN_CENTER_VERTICAL);
    m_countText = new wxStaticText(this, 1108, L"0", wxDefaultPosition, wxSize(120, -1), wxST_NO_AUTORESIZE);
    body->Add(m_countText, 0, wxALIGN_CENTER_VERTICAL);
    Finish(body);
}

void CDlgGetItemProgress::Work() {
    if (m_parser == nullptr) return;
    // The two windows differ here: rows go to the item window and progress comes to this dialog.
    // They must be set before the listing starts.
    m_parser->SetPSTParentGUI(m_itemWindow, Handle());
    m_parser->GetAllPSTItemFromFolder(m_folderItem);
}

void CDlgGetItemProgress::OnParserProgress(platform::WParam code, platform::LParam value) {
    // The GUI thread's own loop serves the stop question and repainting between the worker's
    // messages, so nothing is pumped here.
    if (code == PROGRESS_TOTAL) {
        m_total = static_cast<int>(value);
    } else if (code == PROGRESS_DONE) {
        ++m_count;
        // In paced steps; the end shows the last count.
        if (m_pacer.Due()) ShowCount();
    }
}

// The last rows may have fallen between two paced steps, so the final count is shown regardless of
// the pacer.
void CDlgGetItemProgress::OnRunEnded() { ShowCount(); }

void CDlgGetItemProgress::ShowCount() {
    m_gauge->SetValue(ItemProgressPosition(m_count, m_total, m_gauge->GetValue()));
    m_countText->SetLabel(wxString::Format("%d", m_count));
}
