// The main window's ribbon: six categories (Home, Folder, Item, Attachment, Tools, Help) with
// their panels and buttons, each button carrying its command id. "Save Item" buttons run their
// own command when their main part is clicked and offer the save formats from their arrow. The
// frame runs the commands and sets which buttons are enabled.
#pragma once

#include <wx/artprov.h>
#include <wx/menu.h>
#include <wx/ribbon/bar.h>
#include <wx/ribbon/buttonbar.h>

#include <map>
#include <utility>
#include <vector>

struct VisualTheme;

class CMainRibbon {
public:
    explicit CMainRibbon(wxWindow* parent);
    wxRibbonBar* Bar() const { return m_bar; }

    // Enables or greys every button of the command.
    void EnableCommand(int id, bool enable);
    bool IsCommandShown(int id) const { return m_buttons.count(id) != 0; }
    std::vector<int> Commands() const;
    // The drop-down menu of a "Save Item" button (its format entries), or null.
    static wxMenu* DropDownMenu(int id);
    void ActivateCategory(int index);
    int ActiveCategory() const;
    // The look's colours; every label then reads on the backgrounds it is drawn on.
    void ApplyTheme(const VisualTheme& theme);
    // Each label colour of the tabs and panel headers with the backgrounds it is drawn on.
    std::vector<std::pair<wxColour, std::vector<wxColour>>> LabelColours() const;
    // Drops what the ribbon knows of the pointer: no panel or button stays highlighted and no
    // button's tip stays up. A dialog or menu opened from the ribbon, or another window made
    // active, takes the pointer without the ribbon being told that it left.
    void ForgetPointer();

private:
    wxRibbonButtonBar* AddPanel(wxRibbonPage* page, const wchar_t* label);
    void AddButton(wxRibbonButtonBar* bar, int id, const wchar_t* label, const wxArtID& art,
                   bool dropDown = false, bool smallOnly = false);
    void AddSavePanel(wxRibbonPage* page, int saveItem, int saveAttachment);

    wxRibbonBar* m_bar;
    std::map<int, std::vector<wxRibbonButtonBar*>> m_buttons;
};
