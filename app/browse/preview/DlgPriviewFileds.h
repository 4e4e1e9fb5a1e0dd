// The preview's "Item Property" tab: every property that the parser library read for the
// previewed message, its tagged properties first and then its named ones, one row each with the
// property's id, its known name, its type, its value as text and its bytes in hexadecimal.
#pragma once

#include <wx/panel.h>

class CMessageInfo;
class CReportGrid;

class CDlgPriviewFileds : public wxPanel {
public:
    explicit CDlgPriviewFileds(wxWindow* parent);

    // Lists the record's properties in place of the rows shown; null, or a record without a
    // property set, leaves the list empty. Properties that can't be shown (no bytes in memory,
    // an unknown type, id 0, a named one without name or GUID) are left out. The rows keep copies
    // of the texts, so the record may be released afterwards.
    void FillProperties(CMessageInfo* record);

    CReportGrid* Grid() const { return m_grid; }

private:
    CReportGrid* m_grid;
};
