// The progress dialog around the listing of a folder's messages: the library sends every
// message as a row to the item window and its progress here; the bar follows the rows against
// the announced total and the count text shows the rows seen.
#pragma once

#include <wx/stattext.h>

#include "app/browse/controls/RowPacer.h"
#include "app/browse/stores/ParserProgressDialog.h"
#include "platform/TreeControl.h"

class CDlgGetItemProgress : public CParserProgressDialog {
public:
    CDlgGetItemProgress(wxWindow* parent, CParserLibrary* parser, platform::WindowHandle itemWindow,
                        platform::TreeItemHandle folderItem);
    int Total() const { return m_total; }
    int Count() const { return m_count; }
    wxStaticText* CountText() const { return m_countText; }

protected:
    void Work() override;
    void OnParserProgress(platform::WParam code, platform::LParam value) override;
    void OnRunEnded() override;

private:
    void ShowCount();

    platform::WindowHandle m_itemWindow;
    platform::TreeItemHandle m_folderItem;
    int m_total = 0;
    int m_count = 0;
    wxStaticText* m_countText = nullptr;
    CRowPacer m_pacer;
};
