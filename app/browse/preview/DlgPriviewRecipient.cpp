// The "Recipient" tab: the recipients' details as the record accessors work them out, in the
// order the message lists them.
#include "app/browse/preview/DlgPriviewRecipient.h"

#include <wx/sizer.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/browse/controls/ReportGrid.h"
#include "shared/CMessageInfo.h"

namespace {

constexpr int kGridId = 1;

const std::vector<CReportGrid::Column> kColumns = {
    {L"Name", 100},
    {L"Address Type", 80},
    {L"Email Address", 150},
    {L"Type", 70},
};

// Recipient type 2 is a copy, 3 a blind copy; every other value (1, none, unknown) counts as "TO".
const wchar_t* RecipientTypeText(std::int32_t type) {
    switch (type) {
        case 2:
            return L"CC";
        case 3:
            return L"BCC";
        default:
            return L"TO";
    }
}

}  // namespace

CDlgPriviewRecipient::CDlgPriviewRecipient(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
    SetBackgroundColour(*wxWHITE);
    m_grid = new CReportGrid(this, kGridId, kColumns);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_grid, 1, wxEXPAND | wxALL, 10);
    SetSizer(sizer);
}

void CDlgPriviewRecipient::FillRecipients(CMessageInfo* record) {
    m_grid->BeginBatch();
    m_grid->Clear();
    const CSCRecipientList* recipients = record != nullptr ? record->GetRecipients() : nullptr;
    for (int i = 0; recipients != nullptr && i < recipients->GetCount(); ++i) {
        const CSCRecipient* recipient = recipients->GetAt(i);
        if (recipient == nullptr) continue;
        std::wstring name;
        std::wstring addressType;
        std::wstring address;
        std::int32_t type = 0;
        recipient->GetDetails(name, addressType, address, type);
        m_grid->AddRow({name, addressType, address, RecipientTypeText(type)});
    }
    m_grid->EndBatch();
    m_grid->Relayout();
}
