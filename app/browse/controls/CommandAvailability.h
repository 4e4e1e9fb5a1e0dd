// Commands whose windows the program does not have yet: they stay in the ribbon and the menus,
// greyed, whatever the enable rules say.
#pragma once

#include "app/model/CommandTable.h"

inline bool IsCommandAvailable(int id) {
    using namespace command;
    switch (id) {
        case ID_ADD_PST_FILE:
        case ID_CLOSE_PST_FILE:
        case ID_TREE_ADD_PST:
        case ID_TREE_CLOSE_PST:
        case ID_REFRESH:
        case ID_APP_EXIT:
        case ID_ABOUT:
        case ID_HELP_CONTENTS:
        case ID_VISIT_HOME_PAGE:
        case ID_VISUAL_STYLE:
        case ID_SAVE_SNAPSHOTS:
        case ID_LOAD_SNAPSHOTS:
        case ID_OPEN_ITEM:
        case ID_SELECT_ALL_ITEMS:
        case ID_ATTACHMENT_OPEN:
        case ID_ATTACHMENT_SAVE:
        case ID_ATTACHMENT_SELECT_ALL:
        case ID_SAVE_ITEM:
        case ID_SAVE_ATTACHMENT:
        case ID_SEARCH:
            return true;
        default:
            // The folder tree's wizards and the item list's "Save Item" drop-down's entries.
            return IsFolderWizardCommand(id) || (id >= ID_ITEM_SAVE_MSG_UNICODE && id <= ID_ITEM_SAVE_VCARD);
    }
}
