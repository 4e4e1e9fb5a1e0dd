#include "app/browse/preview/DlgItemPriview.h"

#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/webview.h>

#include "app/browse/preview/PreviewFileHandler.h"
#include "app/browse/preview/PreviewWebKit.h"
#include "app/model/MhtUnpacker.h"
#include "platform/Paths.h"

namespace {

constexpr char kEmptyPage[] = "about:blank";

wxStaticText* BlueLabel(wxWindow* parent, const wxString& text) {
    auto* label = new wxStaticText(parent, wxID_ANY, text);
    label->SetForegroundColour(*wxBLUE);
    label->Hide();  // until the first header is set
    return label;
}

// A header text that is cut with an ellipsis when it is wider than its place.
wxStaticText* HeaderText(wxWindow* parent, const wxString& name) {
    return new wxStaticText(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                            wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END, name);
}

void SetTextHeight(wxStaticText* text) {
    text->SetMinSize(wxSize(-1, text->GetTextExtent(L"Ag").GetHeight()));
}

constexpr int kFactValueMinWidth = 60;  // a value's least width; wider when the pane allows

}  // namespace

CDlgItemPriview::CDlgItemPriview(wxWindow* parent)
    : wxPanel(parent, wxID_ANY), m_handler(std::make_unique<CPreviewFileHandler>()) {
    SetBackgroundColour(*wxWHITE);
    CreateControls();
    if (m_browser == nullptr) return;
    m_safe = TurnOffScripts(m_browser) && ServeScheme(m_browser, m_handler.get());
    m_browser->Bind(wxEVT_WEBVIEW_NAVIGATING, &CDlgItemPriview::OnNavigating, this);
    // A page never opens a window.
    m_browser->Bind(wxEVT_WEBVIEW_NEWWINDOW, [](wxWebViewEvent& event) { event.Veto(); });
}

CDlgItemPriview::~CDlgItemPriview() {
    if (m_browser != nullptr) StopServing(m_browser);
}

// The subject in a bold 20-pixel font with the date at its right; below, the sender; below
// them the body, 20 pixels in from the sides.
void CDlgItemPriview::CreateControls() {
    m_subjectText = HeaderText(this, "subject");
    m_subjectText->SetFont(wxFont(wxFontInfo(wxSize(0, 20)).Family(wxFONTFAMILY_SWISS).Bold()));
    m_sentLabel = BlueLabel(this, "Sent:");
    m_fromText = HeaderText(this, "from");
    m_dateLabel = BlueLabel(this, "Date:");
    m_dateText = HeaderText(this, "date");
    for (wxStaticText* text : {m_subjectText, m_fromText, m_dateText}) SetTextHeight(text);
    m_dateText->SetMinSize(wxSize(ConvertDialogToPixels(wxSize(109, 0)).x, m_dateText->GetMinSize().y));
    m_sentLabel->SetMinSize(wxSize(ConvertDialogToPixels(wxSize(32, 0)).x, -1));
    m_browser = wxWebView::New(this, wxID_ANY, kEmptyPage, wxDefaultPosition, wxDefaultSize,
                               wxWebViewBackendWebKit, wxBORDER_SIMPLE);

    auto* subjectRow = new wxBoxSizer(wxHORIZONTAL);
    subjectRow->Add(m_subjectText, wxSizerFlags(1).CenterVertical());
    subjectRow->Add(m_dateLabel, wxSizerFlags().CenterVertical().Border(wxLEFT, 20));
    subjectRow->Add(m_dateText, wxSizerFlags().CenterVertical().Border(wxLEFT, 6));
    auto* senderRow = new wxBoxSizer(wxHORIZONTAL);
    senderRow->AddSpacer(10);
    senderRow->Add(m_sentLabel, wxSizerFlags().CenterVertical());
    senderRow->Add(m_fromText, wxSizerFlags(1).CenterVertical().Border(wxLEFT, 6));
    // The facts: label and value, twice a row; the values share the width.
    m_factsSizer = new wxFlexGridSizer(4, wxSize(6, 2));
    m_factsSizer->AddGrowableCol(1);
    m_factsSizer->AddGrowableCol(3);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->AddSpacer(10);
    sizer->Add(subjectRow, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 12));
    sizer->AddSpacer(4);
    sizer->Add(senderRow, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 12));
    sizer->AddSpacer(4);
    sizer->Add(m_factsSizer, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 22));
    sizer->AddSpacer(10);
    if (m_browser != nullptr) sizer->Add(m_browser, wxSizerFlags(1).Expand().Border(wxLEFT | wxRIGHT, 20));
    sizer->AddSpacer(10);
    SetSizer(sizer);
}

void CDlgItemPriview::SetHeader(const std::wstring& subject, const std::wstring& from,
                                const std::wstring& date) {
    m_subject = subject;
    m_from = from;
    m_date = date;
    m_sentLabel->Show();
    m_dateLabel->Show();
    Layout();
}

void CDlgItemPriview::SetFacts(std::vector<PreviewFact> facts) { m_facts = std::move(facts); }

std::vector<std::wstring> CDlgItemPriview::ShownFacts() const {
    std::vector<std::wstring> shown;
    const wxSizerItemList& cells = m_factsSizer->GetChildren();
    for (auto cell = cells.begin(); cell != cells.end(); ++cell) {
        const auto* label = dynamic_cast<wxStaticText*>((*cell)->GetWindow());
        if (++cell == cells.end()) break;
        const auto* value = dynamic_cast<wxStaticText*>((*cell)->GetWindow());
        if (label != nullptr && value != nullptr)
            shown.push_back((label->GetLabelText() + L" " + value->GetLabelText()).ToStdWstring());
    }
    return shown;
}

// Each fact as a blue label and its value, cut with an ellipsis when the pane is too narrow (the
// whole value then shows as the tip).
void CDlgItemPriview::ShowFacts() {
    m_factsSizer->Clear(true);
    for (const PreviewFact& fact : m_facts) {
        auto* label = new wxStaticText(this, wxID_ANY, wxEmptyString);
        label->SetLabelText(fact.label + L":");
        label->SetForegroundColour(*wxBLUE);
        wxStaticText* value = HeaderText(this, "fact");
        value->SetLabelText(fact.value);
        SetTextHeight(value);
        value->SetMinSize(wxSize(kFactValueMinWidth, value->GetMinSize().y));
        value->SetToolTip(fact.value);
        m_factsSizer->Add(label, wxSizerFlags().CenterVertical());
        m_factsSizer->Add(value, wxSizerFlags().Expand().Border(wxRIGHT, 12));
    }
}

void CDlgItemPriview::Navigate(const std::wstring& mhtPath) {
    if (mhtPath.empty()) return;
    m_subjectText->SetLabelText(m_subject);
    m_fromText->SetLabelText(m_from);
    m_dateText->SetLabelText(m_date);
    ShowFacts();
    Layout();
    std::wstring htmlPath;
    std::wstring errorText;  // not shown: the view stays empty
    if (!m_safe || !UnpackMhtForPreview(mhtPath, htmlPath, errorText)) {
        ShowEmptyPage();
        return;
    }
    NavigateHtml(htmlPath);
}

void CDlgItemPriview::NavigateHtml(const std::wstring& htmlPath) {
    if (!m_safe) {
        ShowEmptyPage();
        return;
    }
    m_handler->SetFolder(platform::ParentFolder(htmlPath));
    m_browser->LoadURL(CPreviewFileHandler::UrlOf(htmlPath.substr(htmlPath.rfind(L'/') + 1)));
}

const std::vector<std::wstring>& CDlgItemPriview::ServedFiles() const { return m_handler->Served(); }

void CDlgItemPriview::ShowEmptyPage() {
    m_handler->SetFolder(L"");
    if (m_browser != nullptr) m_browser->LoadURL(kEmptyPage);
}

// The view may show the empty page and the pages of the preview folder (a fragment of the page
// included), nothing else: no link, refresh, form or frame leads anywhere, and no other file of
// the folder is opened as a page (which for a type the view can't show would start a download).
void CDlgItemPriview::OnNavigating(wxWebViewEvent& event) {
    const wxString url = event.GetURL();
    std::wstring name;
    const bool page = CPreviewFileHandler::FileNameOf(url, name) && name.size() > 5 &&
                      name.compare(name.size() - 5, 5, L".html") == 0;
    if (url != kEmptyPage && !page) event.Veto();
}
