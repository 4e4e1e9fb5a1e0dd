// The main window's commands by their ids, when each is enabled, and the save-format code each
// save command opens its dialog or wizard with. The frame's update handlers ask
// IsCommandEnabled with what the window shows at that moment; a command without a rule is
// always enabled.
#pragma once

#include <cstdint>

namespace command {

inline constexpr int ID_VISUAL_STYLE = 106;
inline constexpr int ID_ADD_PST_FILE = 32850;
inline constexpr int ID_CLOSE_PST_FILE = 32851;
inline constexpr int ID_ATTACHMENT_OPEN = 32853;
inline constexpr int ID_ATTACHMENT_SAVE = 32854;
inline constexpr int ID_ATTACHMENT_SELECT_ALL = 32855;
inline constexpr int ID_OPEN_ITEM = 32856;
inline constexpr int ID_SELECT_ALL_ITEMS = 32860;
inline constexpr int ID_SAVE_ITEM = 32861;
inline constexpr int ID_SAVE_ATTACHMENT = 32862;
inline constexpr int ID_TREE_ADD_PST = 32863;
inline constexpr int ID_TREE_CLOSE_PST = 32864;
inline constexpr int ID_FOLDER_SAVE_ITEM = 32868;
inline constexpr int ID_FOLDER_SAVE_ATTACHMENT = 32869;
inline constexpr int ID_REFRESH = 32870;
inline constexpr int ID_EXPORT_OUTLOOK_PST = 32871;
inline constexpr int ID_HELP_CONTENTS = 32881;
inline constexpr int ID_ABOUT = 32882;
inline constexpr int ID_VISIT_HOME_PAGE = 32883;
inline constexpr int ID_LIVE_EXCHANGE_MAILBOX = 32889;
inline constexpr int ID_LIVE_EXCHANGE_PUBLIC_FOLDER = 32890;
inline constexpr int ID_LIVE_EXCHANGE_ARCHIVE = 32891;
// The item list's save commands, one per save format (MSG Unicode first, vCard last).
inline constexpr int ID_ITEM_SAVE_MSG_UNICODE = 32904;
inline constexpr int ID_ITEM_SAVE_VCARD = 32911;
inline constexpr int ID_SEARCH = 32912;
// The folder tree's save commands, one per save format (MSG Unicode first, vCard last).
inline constexpr int ID_FOLDER_SAVE_MSG_UNICODE = 32920;
inline constexpr int ID_FOLDER_SAVE_VCARD = 32927;
inline constexpr int ID_OFFICE365_MAILBOX = 32950;
inline constexpr int ID_OFFICE365_PUBLIC_FOLDER = 32951;
inline constexpr int ID_OFFICE365_ARCHIVE = 32952;
inline constexpr int ID_SAVE_SNAPSHOTS = 32953;
inline constexpr int ID_LOAD_SNAPSHOTS = 32954;
inline constexpr int ID_APP_EXIT = 57665;

// What the enable rules look at.
struct WindowState {
    bool treeHasTopLevelNode = false;        // at least one store is shown
    bool firstTopLevelNodeHasChild = false;  // the first store node has a child
    bool treeNodeSelected = false;           // any node, the store node included
    bool itemRowSelected = false;            // the item list has a selected row
    bool itemListHasUnselectedRow = false;
    bool attachmentTabActive = false;  // the preview's Attachment tab is the active one
    bool attachmentRowSelected = false;
    bool attachmentListHasUnselectedRow = false;
};

bool IsCommandEnabled(int id, const WindowState& state);

// The commands the folder tree runs as wizards over the selected node's store: "Save Item" and
// its drop-down's entries, "Save Attachment", the PST export and the live and Office 365 exports.
bool IsFolderWizardCommand(int id);

// The save-format code the folder tree's save wizard opens with for the command: the format of
// its drop-down entry, MSG Unicode for "Save Item" itself and any other command.
int FolderSaveFormat(int id);
// The save-format code the item list's save dialog opens with for the command: the format of
// its drop-down entry, MSG Unicode for "Save Item" itself and any other command.
int ItemSaveFormat(int id);

}  // namespace command
