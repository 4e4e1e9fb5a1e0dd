#include "app/model/CommandTable.h"

#include "shared/ParserProtocol.h"

namespace command {

namespace {

// The save-format codes of the drop-down entries in their order (MSG Unicode, MSG, EML, HTML,
// RTF, Cal, VCal, VCard), which differs from the order of the codes.
constexpr int kDropDownFormats[] = {SAVE_FORMAT_MSG_UNICODE, SAVE_FORMAT_MSG,  SAVE_FORMAT_EML,
                                    SAVE_FORMAT_HTML,        SAVE_FORMAT_RTF,  SAVE_FORMAT_CAL,
                                    SAVE_FORMAT_VCAL,        SAVE_FORMAT_VCARD};

int DropDownFormat(int id, int first, int last) {
    return id >= first && id <= last ? kDropDownFormats[id - first] : SAVE_FORMAT_MSG_UNICODE;
}

bool NeedsSelectedTreeNode(int id) {
    return id == ID_REFRESH || id == ID_SEARCH || id == ID_TREE_CLOSE_PST || IsFolderWizardCommand(id);
}

bool NeedsSelectedItemRow(int id) {
    return id == ID_OPEN_ITEM || id == ID_SAVE_ITEM || id == ID_SAVE_ATTACHMENT ||
           (id >= ID_ITEM_SAVE_MSG_UNICODE && id <= ID_ITEM_SAVE_VCARD);
}

}  // namespace

bool IsCommandEnabled(int id, const WindowState& state) {
    if (NeedsSelectedTreeNode(id)) return state.treeNodeSelected;
    if (NeedsSelectedItemRow(id)) return state.itemRowSelected;
    switch (id) {
        case ID_CLOSE_PST_FILE:
            return state.treeHasTopLevelNode;
        case ID_SAVE_SNAPSHOTS:
            return state.firstTopLevelNodeHasChild;
        case ID_SELECT_ALL_ITEMS:
            return state.itemListHasUnselectedRow;
        case ID_ATTACHMENT_OPEN:
        case ID_ATTACHMENT_SAVE:
            return state.attachmentTabActive && state.attachmentRowSelected;
        case ID_ATTACHMENT_SELECT_ALL:
            return state.attachmentTabActive && state.attachmentListHasUnselectedRow;
        default:
            return true;
    }
}

bool IsFolderWizardCommand(int id) {
    switch (id) {
        case ID_FOLDER_SAVE_ITEM:
        case ID_FOLDER_SAVE_ATTACHMENT:
        case ID_EXPORT_OUTLOOK_PST:
        case ID_LIVE_EXCHANGE_MAILBOX:
        case ID_LIVE_EXCHANGE_PUBLIC_FOLDER:
        case ID_LIVE_EXCHANGE_ARCHIVE:
        case ID_OFFICE365_MAILBOX:
        case ID_OFFICE365_PUBLIC_FOLDER:
        case ID_OFFICE365_ARCHIVE:
            return true;
        default:
            return id >= ID_FOLDER_SAVE_MSG_UNICODE && id <= ID_FOLDER_SAVE_VCARD;
    }
}

int FolderSaveFormat(int id) { return DropDownFormat(id, ID_FOLDER_SAVE_MSG_UNICODE, ID_FOLDER_SAVE_VCARD); }

int ItemSaveFormat(int id) { return DropDownFormat(id, ID_ITEM_SAVE_MSG_UNICODE, ID_ITEM_SAVE_VCARD); }

}  // namespace command
