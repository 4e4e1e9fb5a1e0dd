// The private per-user runtime folder: where local endpoints, the lock files of named mutexes
// and the block decoder's exchange files live. It is "quintaro" in $XDG_RUNTIME_DIR when that
// names an absolute folder, else "quintaro-<uid>" in the temporary folder. The folder is created
// with mode 0700 and used only when it is a real folder (not a link) owned by this user with no
// access for anyone else, so no other user can read, plant or replace anything in it.
#pragma once

#include <string>

namespace platform {

// The folder, created when missing; empty when no private folder can be had.
std::wstring PrivateRuntimeFolder();

// Makes PrivateRuntimeFolder give this folder (an absolute path) for the rest of the process,
// under the same checks: a helper program is told its starter's folder this way, so that the two
// meet whatever their environments say.
void UsePrivateRuntimeFolder(const std::wstring& folder);

}  // namespace platform
