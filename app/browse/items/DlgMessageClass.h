// The "Message Class" dialog: a check grid of the eleven built-in message classes and of the
// classes the user has added, to choose the classes that saving, exporting and searching are
// limited to. The caller's choice comes in and goes out as one ";"-joined text. The user's own
// classes are kept between runs in "MessageClass.dat" beside the program's settings file: one
// line of UTF-8, the names joined by ";", written at each confirmed OK.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/grid.h>
#include <wx/textctrl.h>

#include <string>

class CDlgMessageClass : public wxDialog {
public:
    // Control ids.
    static constexpr int kGridId = 1;
    static constexpr int kClassEditId = 1079;
    static constexpr int kAddId = 1097;
    static constexpr int kRemoveId = 1086;
    static constexpr int kSelectAllId = 1101;

    // Grid columns: the check, the class name and (hidden) "1" for a user-defined class, "0" for a
    // built-in one.
    static constexpr int kCheckColumn = 0;
    static constexpr int kNameColumn = 1;
    static constexpr int kDefaultColumn = 2;

    explicit CDlgMessageClass(wxWindow* parent);

    // The caller's current choice, ";"-joined; set before ShowModal.
    void SetClassList(const std::wstring& joined) { m_classList = joined; }
    // The checked classes in grid order, ";"-joined; valid after the dialog closed with OK.
    const std::wstring& ClassList() const { return m_classList; }

    // The file of the user-defined classes: "MessageClass.dat" in the folder of the program's
    // settings file (created, private to the user, when missing).
    static std::wstring GetSettingsFilePath();

    // Appends a row for the name stripped of blanks (none for an empty name), checked when
    // new-rows-checked is not 0; built-in names are coloured.
    void AddRow(const std::wstring& name, bool userDefined);
    // A user-defined row for every part of the ";"-joined text, duplicates included.
    void AddUserClasses(const std::wstring& joined);
    // Checks the rows of the ";"-joined text's classes, adding a user-defined row for each class
    // that has none yet.
    void CheckCallerClasses(const std::wstring& joined);
    // True when a row's name equals the name (blanks at both ends and case ignored).
    bool ClassExists(const std::wstring& name) const;
    // Checks the first row whose name equals the name as ClassExists compares.
    void CheckClassRow(const std::wstring& name);

    void OnAdd(wxCommandEvent& event);
    void OnRemove(wxCommandEvent& event);
    void OnSelectAll(wxCommandEvent& event);
    void OnEditChange(wxCommandEvent& event);
    // Sets the Select All button's state and caption from the checks of the rows.
    void OnCheckChanged();
    // Takes the checked classes and writes the user-defined ones; refused while none is checked.
    void OnOK(wxCommandEvent& event);

    wxGrid* Grid() const { return m_grid; }
    wxTextCtrl* ClassEdit() const { return m_classEdit; }
    wxButton* AddButton() const { return m_addButton; }
    wxButton* RemoveButton() const { return m_removeButton; }
    wxButton* SelectAllButton() const { return m_selectAllButton; }
    bool IsChecked(int row) const;
    bool IsUserDefined(int row) const;

private:
    void OnInitDialog(wxInitDialogEvent& event);
    // Remove follows the grid's selection: enabled exactly when the first selected row is
    // user-defined.
    void OnSelectionChanged();
    void OnCellClick(wxGridEvent& event);
    void OnGridKey(wxKeyEvent& event);
    void SetChecked(int row, bool checked);
    void ToggleCheck(int row);
    void ShowSelectAllCaption();
    // Widens the name column to fill the grid.
    void FitNameColumn();
    void SaveUserClasses();

    // The check state given to rows added from now on: 0 except while Add adds a row.
    int m_newRowsChecked = 0;
    wxGrid* m_grid;
    // In: the caller's choice; out: the checked classes; both ";"-joined.
    std::wstring m_classList;
    wxTextCtrl* m_classEdit;
    wxButton* m_addButton;
    wxButton* m_removeButton;
    wxButton* m_selectAllButton;
    // True while the button reads "Select All", false while it reads "Deselect All".
    bool m_selectAll = true;
};
