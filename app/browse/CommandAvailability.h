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
            return true;
        default:
            return false;
    }
}
