// The folder path by which the save, export and search runs name a folder of a store: the
// display names of the folder and of its ancestors, outermost first, joined by a separator token
// (no token before the first name or after the last). A class path beside it joins the folders'
// classes the same way, so that name i and class i belong to the same folder. Users see the path
// with each token replaced by "/".
#pragma once

#include <string>
#include <string_view>

// The token between the names of a folder path (as written, no terminator between names).
inline constexpr std::wstring_view FolderPathSeparator = L"<<KTFOLDERTag>>";

// The folder path as sub-folders of a target: one "/"-separated level per name, each cleaned into
// one harmless component (separators replaced, "." and ".." made harmless, an empty name "_");
// no levels for an empty path.
std::wstring FolderSubPath(std::wstring_view path);

// The folder path as users see it: every separator token replaced by "/".
inline std::wstring DisplayFolderPath(std::wstring_view path) {
    std::wstring shown;
    shown.reserve(path.size());
    std::size_t start = 0;
    for (std::size_t found = path.find(FolderPathSeparator); found != std::wstring_view::npos;
         found = path.find(FolderPathSeparator, start)) {
        shown.append(path.substr(start, found - start));
        shown.push_back(L'/');
        start = found + FolderPathSeparator.size();
    }
    shown.append(path.substr(start));
    return shown;
}
