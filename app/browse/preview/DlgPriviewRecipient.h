// The preview's "Recipient" tab: one row per recipient of the previewed message with its name,
// address type, address and recipient type ("TO", "CC" or "BCC").
#pragma once

#include <wx/panel.h>

class CMessageInfo;
class CReportGrid;

class CDlgPriviewRecipient : public wxPanel {
public:
    explicit CDlgPriviewRecipient(wxWindow* parent);

    // Lists the record's recipients in place of the rows shown; null, or a record without a
    // recipient list, leaves the list empty.
    void FillRecipients(CMessageInfo* record);

    CReportGrid* Grid() const { return m_grid; }

private:
    CReportGrid* m_grid;
};
