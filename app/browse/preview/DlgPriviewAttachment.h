// The preview's "Attachment" tab: one row per attachment of the previewed message with the small
// icon of its file type, its name, its type (the name's extension) and its size. The selected
// attachments can be opened in the desktop's program for them or saved into a chosen folder; a
// click in the list brings up the ribbon's Attachment category, a right click the list's menu.
#pragma once

#include <wx/panel.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/browse/controls/ReportGrid.h"

class CBrowseHost;
class CMessageInfo;
class CParserLibrary;
class wxMenu;

// The folder question of the attachment save: the folder chosen, empty when the question was
// cancelled or the choice is no folder of the file system.
using TargetFolderQuestion = std::function<std::wstring(wxWindow* parent, const std::wstring& title)>;
// Replaces the question (tests); an empty function brings the folder chooser back.
void SetTargetFolderQuestion(TargetFolderQuestion question);

// The attachment list. Without a main frame (null) opening and saving do nothing.
class CSCPriviewAttach : public CReportGrid {
public:
    CSCPriviewAttach(wxWindow* parent, CBrowseHost* frame);

    // Has the main frame open the selected attachment that comes first in the message, by its
    // name and its position in the message; nothing without a selection.
    void OpenSelected();
    // Asks for the target folder ("Please select the target folder"), then reads the message of
    // the item list's selected row again and saves the selected attachments into the folder
    // (SaveSelectedFrom). Cancelling saves nothing; nothing is reported.
    void SaveSelected();
    // Hands the record's attachments at the positions of the selected rows to the binder for
    // saving into the folder, in the order of their positions, each only when its file name is
    // still the row's name exactly. The number handed on.
    int SaveSelectedFrom(CMessageInfo& record, CParserLibrary& parser, const std::wstring& folder);
    void SelectAll();

    bool HasSelectedRow() const;
    // The number of rows; selected becomes the number of selected rows.
    int CountRows(int& selected) const;
    // The name and the position in the message of the selected row that was added first; false
    // without a selection.
    bool FirstSelected(std::wstring& name, int& origin) const;

    // The list's menu ("Open", "Save", "Select All") with each command enabled as the selection
    // allows: the first two with a selected row, the third while some row is not selected.
    std::unique_ptr<wxMenu> CreateContextMenu() const;
    // Runs a command of the list's menu (ID_ATTACHMENT_OPEN, _SAVE, _SELECT_ALL).
    void RunMenuCommand(int commandId);

private:
    // The selected rows as (position in the message, row as shown), by position.
    std::vector<std::pair<int, int>> SelectedByOrigin() const;
    void ShowContextMenu();

    CBrowseHost* m_frame;  // not owned; may be null
};

class CDlgPriviewAttachment : public wxPanel {
public:
    CDlgPriviewAttachment(wxWindow* parent, CBrowseHost* frame);

    // Lists the record's attachments in place of the rows shown; null, or a record without an
    // attachment list, leaves the list empty. An attachment whose data was not read shows
    // "No Data Found" for its size; an embedded message never does.
    void FillAttachments(CMessageInfo* record);

    CSCPriviewAttach* Grid() const { return m_grid; }

private:
    // The desktop's small icon for files of the type (an extension such as ".pdf", or empty).
    const wxBitmap& IconFor(const std::wstring& type);

    CSCPriviewAttach* m_grid;
    std::map<std::wstring, wxBitmap> m_icons;  // by type
};
