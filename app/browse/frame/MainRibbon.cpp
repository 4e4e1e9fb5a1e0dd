/*
 * Builds the ribbon's pages, panels and buttons once in the constructor and afterwards changes
 * only their state and colours. Every button goes through AddButton, which records its bar under
 * the command id; enabling a command and listing the commands both work from that record. Callers
 * deal in command ids, while the controls and menu entries get the window id that WindowIdOf gives
 * for them. Colours live in the bar's art provider: a theme is applied there, and one table of
 * labels and backgrounds serves both the correction of unreadable labels and the report of the
 * resulting colours.
 */
#include "app/browse/frame/MainRibbon.h"

#include <wx/dcclient.h>
#include <wx/ribbon/art.h>
#include <wx/ribbon/page.h>
#include <wx/ribbon/panel.h>
#include <wx/sizer.h>

#include "app/browse/controls/CommandIds.h"
#include "app/browse/controls/VisualThemes.h"
#include "app/model/CommandTable.h"
#include "app/res/RibbonImages.h"

namespace {

// The save formats in the order of the "Save Item" drop-downs.
constexpr const wchar_t* kSaveFormatTexts[] = {L"Msg Unicode", L"Msg", L"Eml",  L"HTML",
                                               L"Rtf",         L"Cal", L"VCal", L"VCard"};

// The ribbon's labels and the backgrounds each is drawn on: the page's tab, the other tabs and a
// tab under the pointer (drawn in either's colours), a panel's header, plain and under the pointer.
struct LabelOn {
    // An art provider colour id, not a colour; the value is looked up when needed.
    int label;
    // Colour ids too. The label has to read on all of them at once, because a gradient or a change
    // of state can put any of them behind it.
    std::vector<int> backgrounds;
};

// The table holds ids alone, so it is built on the first call and stays valid through every later
// change of theme.
const std::vector<LabelOn>& RibbonLabels() {
    constexpr int kPageTab[] = {wxRIBBON_ART_TAB_ACTIVE_BACKGROUND_TOP_COLOUR,
                                wxRIBBON_ART_TAB_ACTIVE_BACKGROUND_COLOUR,
                                wxRIBBON_ART_TAB_ACTIVE_BACKGROUND_GRADIENT_COLOUR};
    constexpr int kOtherTab[] = {wxRIBBON_ART_TAB_HOVER_BACKGROUND_TOP_COLOUR,
                                 wxRIBBON_ART_TAB_HOVER_BACKGROUND_TOP_GRADIENT_COLOUR,
                                 wxRIBBON_ART_TAB_HOVER_BACKGROUND_COLOUR};
    static const std::vector<LabelOn> labels{
        {wxRIBBON_ART_TAB_ACTIVE_LABEL_COLOUR, {std::begin(kPageTab), std::end(kPageTab)}},
        {wxRIBBON_ART_TAB_LABEL_COLOUR, {std::begin(kOtherTab), std::end(kOtherTab)}},
        {wxRIBBON_ART_TAB_HOVER_LABEL_COLOUR,
         {kPageTab[0], kPageTab[1], kPageTab[2], kOtherTab[0], kOtherTab[1], kOtherTab[2]}},
        {wxRIBBON_ART_PANEL_LABEL_COLOUR,
         {wxRIBBON_ART_PANEL_LABEL_BACKGROUND_COLOUR, wxRIBBON_ART_PANEL_LABEL_BACKGROUND_GRADIENT_COLOUR}},
        {wxRIBBON_ART_PANEL_HOVER_LABEL_COLOUR,
         {wxRIBBON_ART_PANEL_HOVER_LABEL_BACKGROUND_COLOUR,
          wxRIBBON_ART_PANEL_HOVER_LABEL_BACKGROUND_GRADIENT_COLOUR}},
    };
    return labels;
}

// In a dark look the tabs are drawn half light, half dark, where no label colour reads: the
// page's tab takes the page's colour and the other tabs a darker shade of the look, both flat.
void DarkenTabs(wxRibbonArtProvider& art, const wxColour& primary) {
    // Taken from the art provider, so the colour scheme must already be set when this runs;
    // otherwise the tabs would get the previous look's page colour.
    const wxColour page = art.GetColour(wxRIBBON_ART_PAGE_BACKGROUND_COLOUR);
    for (int id : {wxRIBBON_ART_TAB_ACTIVE_BACKGROUND_TOP_COLOUR, wxRIBBON_ART_TAB_ACTIVE_BACKGROUND_COLOUR,
                   wxRIBBON_ART_TAB_ACTIVE_BACKGROUND_GRADIENT_COLOUR})
        art.SetColour(id, page);
    // For ChangeLightness 100 leaves a colour as it is and lower values blend it towards black: at
    // 80 a channel of 200 becomes 160.
    constexpr int kOtherTabsLightness = 80;  // percent of the look's colour
    const wxColour other = primary.ChangeLightness(kOtherTabsLightness);
    for (int id :
         {wxRIBBON_ART_TAB_HOVER_BACKGROUND_TOP_COLOUR, wxRIBBON_ART_TAB_HOVER_BACKGROUND_TOP_GRADIENT_COLOUR,
          wxRIBBON_ART_TAB_HOVER_BACKGROUND_COLOUR})
        art.SetColour(id, other);
}

// Tells the window that the pointer has left it, to a place outside it.
void SendLeave(wxWindow* window) {
    // The window's own coordinates start at 0,0, so -1,-1 lies just outside its top left corner.
    wxMouseEvent leave(wxEVT_LEAVE_WINDOW);
    leave.SetPosition(wxPoint(-1, -1));
    leave.SetEventObject(window);
    // ProcessEvent runs the handlers before it returns, so the event can live on the stack.
    window->GetEventHandler()->ProcessEvent(leave);
}

}  // namespace

// The order in which the pages are created is the index that ActivateCategory and ActiveCategory
// use: Home is 0, Folder 1, Item 2, Attachment 3, Tools 4 and Help 5. A page put in between shifts
// those after it.
CMainRibbon::CMainRibbon(wxWindow* parent) {
    using namespace command;
    // The parent window owns the bar and destroys it, as the bar does its pages; this class only
    // keeps the pointer. It must be set before the first AddPanel, which asks the bar for its art
    // provider.
    m_bar = new wxRibbonBar(
        parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
        wxRIBBON_BAR_FLOW_HORIZONTAL | wxRIBBON_BAR_SHOW_PAGE_LABELS | wxRIBBON_BAR_SHOW_PANEL_EXT_BUTTONS);

    auto* home = new wxRibbonPage(m_bar, wxID_ANY, L"Home");
    wxRibbonButtonBar* action = AddPanel(home, L"Action");
    AddButton(action, ID_ADD_PST_FILE, L"Add PST File", wxART_FILE_OPEN);
    AddButton(action, ID_CLOSE_PST_FILE, L"Close PST File", wxART_CLOSE);
    AddButton(action, ID_APP_EXIT, L"Exit", wxART_QUIT);
    wxRibbonButtonBar* snapshots = AddPanel(home, L"Recovery Snapshots");
    AddButton(snapshots, ID_SAVE_SNAPSHOTS, L"Save", wxART_FILE_SAVE);
    AddButton(snapshots, ID_LOAD_SNAPSHOTS, L"Load", wxART_GO_DIR_UP);
    AddSavePanel(home, ID_FOLDER_SAVE_ITEM, ID_FOLDER_SAVE_ATTACHMENT);
    wxRibbonButtonBar* homeExport = AddPanel(home, L"Export");
    AddButton(homeExport, ID_EXPORT_OUTLOOK_PST, L"Outlook PST", wxART_HARDDISK);
    // Shares its id with the Folder page's "Live Exchange Mailbox" button, so both run one command
    // and are enabled or greyed together.
    AddButton(homeExport, ID_LIVE_EXCHANGE_MAILBOX, L"Live Exchange", wxART_GO_FORWARD);
    AddButton(homeExport, ID_OFFICE365_MAILBOX, L"Office365", wxART_GOTO_LAST);
    AddButton(AddPanel(home, L"Tools"), ID_SEARCH, L"Search", wxART_FIND);

    auto* folder = new wxRibbonPage(m_bar, wxID_ANY, L"Folder");
    wxRibbonButtonBar* folderActions = AddPanel(folder, L"Actions");
    AddButton(folderActions, ID_ADD_PST_FILE, L"Add PST File", wxART_FILE_OPEN);
    AddButton(folderActions, ID_CLOSE_PST_FILE, L"Close PST File", wxART_CLOSE);
    AddButton(folderActions, ID_REFRESH, L"Refresh", wxART_REDO);
    AddSavePanel(folder, ID_FOLDER_SAVE_ITEM, ID_FOLDER_SAVE_ATTACHMENT);
    wxRibbonButtonBar* folderExport = AddPanel(folder, L"Export");
    AddButton(folderExport, ID_EXPORT_OUTLOOK_PST, L"Outlook PST", wxART_HARDDISK);
    AddButton(folderExport, ID_LIVE_EXCHANGE_MAILBOX, L"Live Exchange Mailbox", wxART_GO_FORWARD, false,
              true);
    AddButton(folderExport, ID_LIVE_EXCHANGE_PUBLIC_FOLDER, L"Live Exchange Public Folder", wxART_GO_FORWARD,
              false, true);
    AddButton(folderExport, ID_LIVE_EXCHANGE_ARCHIVE, L"Live Exchange Archive", wxART_GO_FORWARD, false,
              true);
    AddButton(folderExport, ID_OFFICE365_MAILBOX, L"Office365 Mailbox", wxART_GOTO_LAST, false, true);
    AddButton(folderExport, ID_OFFICE365_PUBLIC_FOLDER, L"Office365 Public Folder", wxART_GOTO_LAST, false,
              true);
    AddButton(folderExport, ID_OFFICE365_ARCHIVE, L"Office365 Archive", wxART_GOTO_LAST, false, true);

    auto* item = new wxRibbonPage(m_bar, wxID_ANY, L"Item");
    wxRibbonButtonBar* itemActions = AddPanel(item, L"Actions");
    AddButton(itemActions, ID_OPEN_ITEM, L"Open", wxART_FILE_OPEN);
    AddButton(itemActions, ID_REFRESH, L"Refresh", wxART_REDO);
    // The Item page passes its own pair of ids, unlike Home and Folder, so saving items and saving
    // folders can be enabled separately.
    AddSavePanel(item, ID_SAVE_ITEM, ID_SAVE_ATTACHMENT);
    AddButton(AddPanel(item, L"Select"), ID_SELECT_ALL_ITEMS, L"Select All", wxART_LIST_VIEW);

    auto* attachment = new wxRibbonPage(m_bar, wxID_ANY, L"Attachment");
    AddButton(AddPanel(attachment, L"Actions"), ID_ATTACHMENT_OPEN, L"Open", wxART_FILE_OPEN);
    AddButton(AddPanel(attachment, L"Save"), ID_ATTACHMENT_SAVE, L"Save", wxART_FILE_SAVE);
    AddButton(AddPanel(attachment, L"Select"), ID_ATTACHMENT_SELECT_ALL, L"Select All", wxART_LIST_VIEW);

    auto* tools = new wxRibbonPage(m_bar, wxID_ANY, L"Tools");
    AddButton(AddPanel(tools, L"Actions"), ID_SEARCH, L"Search", wxART_FIND);

    auto* help = new wxRibbonPage(m_bar, wxID_ANY, L"Help");
    wxRibbonButtonBar* helpBar = AddPanel(help, L"Help");
    AddButton(helpBar, ID_HELP_CONTENTS, L"Help", wxART_HELP);
    AddButton(helpBar, ID_ABOUT, L"About Harrowmere", wxART_INFORMATION);
    AddButton(helpBar, ID_VISIT_HOME_PAGE, L"Visit Home Page", wxART_GO_HOME);

    // Lays out what has been added so far, so it has to follow the last page, panel and button.
    m_bar->Realize();
}

wxRibbonButtonBar* CMainRibbon::AddPanel(wxRibbonPage* page, const wchar_t* label) {
    auto* panel = new wxRibbonPanel(page, wxID_ANY, label, wxNullBitmap, wxDefaultPosition, wxDefaultSize,
                                    wxRIBBON_PANEL_NO_AUTO_MINIMISE);
    auto* bar = new wxRibbonButtonBar(panel);
    // The panel is as wide as its buttons; its label must fit too, so a spacer as wide as the
    // label sits below the buttons.
    wxClientDC dc(panel);
    // A new client DC carries the panel's font; without the label font the measured width would
    // not match the label as drawn.
    dc.SetFont(m_bar->GetArtProvider()->GetFont(wxRIBBON_ART_PANEL_LABEL_FONT));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(bar, 1, wxEXPAND);
    // The spacer has no height and only forces a minimum width: a label 50 pixels wide makes the
    // panel's content at least 62 wide.
    sizer->Add(dc.GetTextExtent(label).x + 12, 0);
    panel->SetSizer(sizer);
    return bar;
}

void CMainRibbon::AddButton(wxRibbonButtonBar* bar, int id, const wchar_t* label, const wxArtID& art,
                            bool dropDown, bool smallOnly) {
    // A button with a small image only gets the small image in both sizes.
    const wxBitmap small = RibbonImage(art, 16);
    const wxBitmap large = smallOnly ? small : RibbonImage(art, 32);
    // The empty bitmaps leave it to wxWidgets to derive the greyed images. A hybrid button has a
    // main part and a separate arrow; the label is passed again as the help text.
    bar->AddButton(WindowIdOf(id), label, large, small, wxNullBitmap, wxNullBitmap,
                   dropDown ? wxRIBBON_BUTTON_HYBRID : wxRIBBON_BUTTON_NORMAL, label);
    // Keyed by the command id, not the window id. A command placed on several pages collects one
    // bar for each, as ID_ADD_PST_FILE does on Home and Folder.
    m_buttons[id].push_back(bar);
}

void CMainRibbon::AddSavePanel(wxRibbonPage* page, int saveItem, int saveAttachment) {
    wxRibbonButtonBar* save = AddPanel(page, L"Save");
    // Only this button gets an arrow. An id passed here needs a case in DropDownMenu, or there is
    // no menu to show for it.
    AddButton(save, saveItem, L"Save Item", wxART_FILE_SAVE_AS, true);
    AddButton(save, saveAttachment, L"Save Attachment", wxART_NORMAL_FILE);
}

// Relies on each set of eight format ids being consecutive and in the order of kSaveFormatTexts:
// for ID_SAVE_ITEM, index 2 gives ID_ITEM_SAVE_MSG_UNICODE + 2 with the text "Eml".
wxMenu* CMainRibbon::DropDownMenu(int id) {
    int first = 0;
    if (id == command::ID_FOLDER_SAVE_ITEM) first = command::ID_FOLDER_SAVE_MSG_UNICODE;
    if (id == command::ID_SAVE_ITEM) first = command::ID_ITEM_SAVE_MSG_UNICODE;
    // Zero marks an id without a menu, so no set of format ids may start at 0.
    if (first == 0) return nullptr;
    // Nothing here keeps the menu, so it passes to the caller, and each call makes a new one.
    auto* menu = new wxMenu;
    // The count must equal the length of kSaveFormatTexts; a new format needs its text, its id in
    // both sets and this number changed together.
    for (int index = 0; index < 8; ++index) menu->Append(WindowIdOf(first + index), kSaveFormatTexts[index]);
    return menu;
}

void CMainRibbon::EnableCommand(int id, bool enable) {
    const auto found = m_buttons.find(id);
    // A command without a button is ignored, so callers need not check first.
    if (found == m_buttons.end()) return;
    for (wxRibbonButtonBar* bar : found->second) bar->EnableButton(WindowIdOf(id), enable);
}

// Each id comes once, in ascending order, however many buttons the command has.
std::vector<int> CMainRibbon::Commands() const {
    std::vector<int> ids;
    for (const auto& entry : m_buttons) ids.push_back(entry.first);
    return ids;
}

void CMainRibbon::ActivateCategory(int index) {
    // An index outside the pages leaves the active page as it is.
    if (index >= 0 && static_cast<std::size_t>(index) < m_bar->GetPageCount()) m_bar->SetActivePage(index);
}

int CMainRibbon::ActiveCategory() const { return m_bar->GetActivePage(); }

void CMainRibbon::ForgetPointer() {
    // Goes through all pages, not just the active one, since a highlight may remain on a page that
    // has been switched away from.
    for (std::size_t index = 0; index < m_bar->GetPageCount(); ++index) {
        for (wxWindow* panel : m_bar->GetPage(index)->GetChildren()) {
            // The buttons first: a panel takes a child's leave at the child's position.
            for (wxWindow* buttons : panel->GetChildren()) {
                SendLeave(buttons);
                buttons->UnsetToolTip();
            }
            SendLeave(panel);
        }
    }
}

void CMainRibbon::ApplyTheme(const VisualTheme& theme) {
    wxRibbonArtProvider& art = *m_bar->GetArtProvider();
    // Setting the scheme computes the art provider's colours afresh, which also discards the
    // corrections made for the previous theme. It therefore comes before the tabs are darkened and
    // the labels checked.
    art.SetColourScheme(theme.primary, theme.secondary, theme.tertiary);
    // White being the readable text on the primary colour is what counts as a dark look here.
    if (ReadableTextOn({theme.primary}) == *wxWHITE) DarkenTabs(art, theme.primary);
    // A label that does not read on its backgrounds becomes black or white.
    for (const LabelOn& label : RibbonLabels()) {
        std::vector<wxColour> backgrounds;
        for (int id : label.backgrounds) backgrounds.push_back(art.GetColour(id));
        // Checked against the backgrounds as they now stand, after any darkening. A label that
        // already reads keeps the scheme's colour.
        if (!ReadsOn(art.GetColour(label.label), backgrounds))
            art.SetColour(label.label, ReadableTextOn(backgrounds));
    }
    // Changing the art provider's colours does not repaint the bar by itself.
    m_bar->Refresh();
}

// Reads the colours in force at the time of the call, in the order of RibbonLabels, so after
// ApplyTheme it includes the darkened tabs and corrected labels.
std::vector<std::pair<wxColour, std::vector<wxColour>>> CMainRibbon::LabelColours() const {
    std::vector<std::pair<wxColour, std::vector<wxColour>>> colours;
    wxRibbonArtProvider& art = *m_bar->GetArtProvider();
    for (const LabelOn& label : RibbonLabels()) {
        std::vector<wxColour> backgrounds;
        for (int id : label.backgrounds) backgrounds.push_back(art.GetColour(id));
        colours.emplace_back(art.GetColour(label.label), backgrounds);
    }
    return colours;
}
