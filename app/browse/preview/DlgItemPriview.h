// The preview's "Item Body" tab: the message's subject, sender and date above its body, which an
// embedded web view shows; for items other than mail (appointments, contacts, tasks, ...) the
// facts a person looks for come under the sender line, two to a row. The body comes as a web archive (MHT)
// that the mail-store library saved in the preview folder; it is unpacked beside itself and its page is shown
// through the "qpreview" scheme. The page is outside input: scripts are off, it can load nothing from the
// network or from files outside the preview folder, and the view goes nowhere but to the pages
// of that folder (no links followed, no new windows).
#pragma once

#include <wx/panel.h>

#include <memory>
#include <string>
#include <vector>

class wxFlexGridSizer;
class wxStaticText;
class wxWebView;
class wxWebViewEvent;
class CPreviewFileHandler;

// A labelled fact of the previewed item ("Start", "Location", "E-mail", ...).
struct PreviewFact {
    std::wstring label;
    std::wstring value;
};

class CDlgItemPriview : public wxPanel {
public:
    explicit CDlgItemPriview(wxWindow* parent);
    ~CDlgItemPriview() override;

    // Keeps the texts for the next body shown and shows the labels "Sent:" and "Date:".
    void SetHeader(const std::wstring& subject, const std::wstring& from, const std::wstring& date);
    // Keeps the facts for the next body shown; none leaves no room for them.
    void SetFacts(std::vector<PreviewFact> facts);
    // The facts shown now, each as "label: value".
    std::vector<std::wstring> ShownFacts() const;
    // An empty path does nothing. Otherwise the kept header texts are shown and the body of the
    // web archive at the path; when it is missing or can't be unpacked, an empty page.
    void Navigate(const std::wstring& mhtPath);
    // Shows a page of the preview folder as it stands: the folder is the page's own.
    void NavigateHtml(const std::wstring& htmlPath);

    // Null when the window kit has no web view.
    wxWebView* Browser() { return m_browser; }
    // The names of the preview folder's files the view was given, in order.
    const std::vector<std::wstring>& ServedFiles() const;

private:
    void CreateControls();
    void ShowFacts();
    void ShowEmptyPage();
    void OnNavigating(wxWebViewEvent& event);

    wxStaticText* m_subjectText = nullptr;  // window name "subject"
    wxStaticText* m_sentLabel = nullptr;
    wxStaticText* m_fromText = nullptr;  // window name "from"
    wxStaticText* m_dateLabel = nullptr;
    wxStaticText* m_dateText = nullptr;       // window name "date"
    wxFlexGridSizer* m_factsSizer = nullptr;  // label and value, twice a row
    wxWebView* m_browser = nullptr;
    std::unique_ptr<CPreviewFileHandler> m_handler;
    // Scripts are off and the scheme is served: only then is a message page shown.
    bool m_safe = false;
    std::wstring m_subject;
    std::wstring m_from;
    std::wstring m_date;
    std::vector<PreviewFact> m_facts;
};
