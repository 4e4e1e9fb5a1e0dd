/*
 * Builds the About dialog at a fixed client size, with its labels, links and button placed by
 * pixel coordinates instead of sizers. The paint handler draws two lines across it from the
 * current client size. The constructor repeats the same offsets to keep the links and the button
 * clear of those lines, so both places have to change together.
 */
#include "app/browse/frame/DlgAbout.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/hyperlink.h>
#include <wx/stattext.h>

#include "app/browse/controls/ProductNames.h"

namespace {

constexpr int kWidth = 440;
constexpr int kHeight = 300;

}  // namespace

CDlgAbout::CDlgAbout(wxWindow* parent) : wxDialog(parent, 196, wxString(L"About ") + kApplicationName) {
    SetBackgroundColour(*wxWHITE);
    SetClientSize(kWidth, kHeight);
    wxFont font = GetFont();
    font.SetPointSize(font.GetPointSize() + 1);
    const auto addText = [this, &font](int id, const wxString& text, int y) {
        auto* label = new wxStaticText(this, id, text, wxPoint(20, y), wxSize(kWidth - 40, -1));
        label->SetFont(font);
    };
    addText(1100, kApplicationName, 24);
    addText(1101, kProductVersion, 54);
    addText(1102, L"Reads, recovers and exports mail stores.", 84);

    // The lines are drawn at half the height + 10 and 50 above the bottom: the links sit between.
    const int linksTop = kHeight / 2 + 20;
    const wxString homePage = kHomePage;
    const wxString support = kSupportAddress;
    const wxString sales = kSalesAddress;
    // With a height of 300 the lines fall at 160 and 250, and the links start at 170, 196 and 222.
    new wxHyperlinkCtrl(this, 1099, homePage, homePage, wxPoint(20, linksTop));
    new wxHyperlinkCtrl(this, 1097, support, L"mailto:" + support, wxPoint(20, linksTop + 26));
    new wxHyperlinkCtrl(this, 1086, sales, L"mailto:" + sales, wxPoint(20, linksTop + 52));
    auto* ok = new wxButton(this, wxID_OK, L"OK");
    const wxSize okSize = ok->GetBestSize();
    // Centres the button in the 50 pixel strip under the lower line: one 26 pixels high starts at
    // 250 + 12 = 262.
    ok->SetPosition(wxPoint(kWidth - okSize.x - 16, kHeight - 50 + (50 - okSize.y) / 2));
    SetDefaultItem(ok);
    Bind(wxEVT_PAINT, &CDlgAbout::OnPaint, this);
    CentreOnParent();
}

void CDlgAbout::OnPaint(wxPaintEvent&) {
    // A paint handler has to create this object even if it draws nothing; on Windows the area
    // otherwise stays invalid and paint events keep coming.
    wxPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetPen(wxPen(wxColour(160, 160, 160)));
    dc.DrawLine(0, size.y / 2 + 10, size.x, size.y / 2 + 10);
    dc.DrawLine(0, size.y - 50, size.x, size.y - 50);
}
