// The main window's client area: the item list of the selected folder with its caption ("Item
// List", or the folder's name with its item count), which the frame's caption bar shows.
#pragma once

#include <wx/panel.h>

#include <string>

class CBrowseHost;
class CSCItemList;

class CSCItemView : public wxPanel {
public:
    CSCItemView(wxWindow* parent, CBrowseHost* frame);

    // An empty text keeps the current caption; either way the caption goes to the caption bar.
    void SetCaption(const std::wstring& text);
    // The caption becomes "Item List" (the caption bar is not touched).
    void ResetCaption();
    const std::wstring& Caption() const { return m_caption; }
    CSCItemList* List() const { return m_list; }

private:
    CBrowseHost* m_frame;
    std::wstring m_caption = L"Item List";
    CSCItemList* m_list;
};
