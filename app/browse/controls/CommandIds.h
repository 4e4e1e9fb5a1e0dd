// The window kit takes menu and button ids below 0x7FFF only, while the program's commands are
// numbered up to 57665: each command gets a window id of its own and back.
#pragma once

#include <wx/defs.h>

#include "app/model/CommandTable.h"

inline constexpr int kCommandIdShift = 20000;

inline int WindowIdOf(int commandId) {
    if (commandId == command::ID_APP_EXIT) return wxID_EXIT;
    return commandId >= 30000 ? commandId - kCommandIdShift : commandId;
}

inline int CommandIdOf(int windowId) {
    if (windowId == wxID_EXIT) return command::ID_APP_EXIT;
    return windowId >= 10000 && windowId < 30000 ? windowId + kCommandIdShift : windowId;
}
