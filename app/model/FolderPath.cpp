// The folder path made into sub-folder levels for files saved below a target folder.
#include "app/model/FolderPath.h"

#include "app/model/MainFileHelpers.h"

std::wstring FolderSubPath(std::wstring_view path) {
    std::wstring levels;
    if (path.empty()) return levels;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(FolderPathSeparator, start);
        if (end == std::wstring_view::npos) end = path.size();
        if (!levels.empty()) levels += L'/';
        const std::wstring name = ReplaceInvalidFileChars(std::wstring(path.substr(start, end - start)));
        levels += name.empty() ? L"_" : name;
        start = end + FolderPathSeparator.size();
    }
    return levels;
}
