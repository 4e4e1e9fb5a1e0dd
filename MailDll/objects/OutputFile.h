// Output files (saved messages, MHT files) written whole under a name nothing else has: the
// content goes to a hidden partial file beside the target first, which then takes the target's
// name only when that name is still free. A file already at the target, the user's own or one
// saved a moment before, is never replaced.
#pragma once

#include <functional>
#include <string>

namespace mailobj {

// Has `write` make the file under a partial name beside the path, then gives it the path's name.
// `write` gives false with an error text when it can't write. DispatchException with that text,
// or with a text saying that the name is taken when something is at the path already (the caller
// may then choose another name). The first time this process writes into a folder, partial files
// that a killed save left there are removed.
void WriteNewOutputFile(const std::wstring& path,
                        const std::function<bool(const std::wstring&, std::wstring&)>& write);

// True for a partial file's name: "." + a GUID in registry form with braces + ".part".
bool IsPartialFileName(const std::wstring& name);

}  // namespace mailobj
