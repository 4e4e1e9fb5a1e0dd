// The "Item Preview" pane: four tabs for the previewed message ("Item Body" with its header
// lines and the body page, "Item Property", "Recipient" and "Attachment"), and the empty view
// that stands in for them while no message is shown. Leaving the Attachment tab returns the
// ribbon to the category that was active before.
#pragma once

#include <wx/notebook.h>
#include <wx/panel.h>

#include <string>
#include <vector>

#include "app/browse/preview/DlgItemPriview.h"

class CDlgDefultPriview;
class CDlgPriviewAttachment;
class CDlgPriviewFileds;
class CDlgPriviewRecipient;
class CBrowseHost;
class CMessageInfo;

class CSCPreviewView : public wxPanel {
public:
    enum Tab { kBodyTab = 0, kPropertyTab = 1, kRecipientTab = 2, kAttachmentTab = 3 };

    CSCPreviewView(wxWindow* parent, CBrowseHost* frame);
    // Hides the tabs and shows the empty view.
    void ShowDefaultView();
    // Fills the property, attachment and recipient tabs from the record (emptied for null) and
    // shows the tabs, or the empty view for null.
    void ShowItem(CMessageInfo* record);
    // The header lines of the body tab, written when the body is shown.
    void SetHeader(const std::wstring& subject, const std::wstring& from, const std::wstring& date);
    // The item's facts shown under the sender line with the next body (none for mail).
    void SetFacts(std::vector<PreviewFact> facts);
    // Shows the tabs and the message page saved at the path.
    void ShowBody(const std::wstring& path);
    void OnActiveTabChanged(int tab);
    bool IsAttachmentRowSelected() const;
    // With the Attachment tab active: the number of attachment rows, selected set to the number
    // selected; else 0 and 0.
    int CountAttachments(int& selected) const;

    bool IsShowingTabs() const;
    int ActiveTab() const;
    wxNotebook* Tabs() const { return m_tabs; }
    CDlgItemPriview* BodyTab() const { return m_body; }
    CDlgPriviewFileds* PropertyTab() const { return m_properties; }
    CDlgPriviewRecipient* RecipientTab() const { return m_recipients; }
    CDlgPriviewAttachment* AttachmentTab() const { return m_attachments; }

private:
    void ShowTabs(bool tabs);

    CBrowseHost* m_frame;
    wxNotebook* m_tabs;
    CDlgItemPriview* m_body;
    CDlgPriviewFileds* m_properties;
    CDlgPriviewAttachment* m_attachments;
    CDlgPriviewRecipient* m_recipients;
    CDlgDefultPriview* m_default;
    int m_savedCategory = 0;
    bool m_created = false;
};
