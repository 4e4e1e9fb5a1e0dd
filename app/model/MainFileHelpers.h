// The main program's own file helpers: a file's size, file names made from attachment texts,
// folder trees built level by level for saved items, and the system's text for an error code.
//
// Folder and file names often come from the store (folder names, subjects, attachment names)
// and are treated as hostile: every level is cleaned into one harmless path component ("." and
// ".." included), and CreateSubFolderChainUnder refuses any result that would leave the folder
// the user chose.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The size in bytes of the file at the path (0 for a folder); -1 when it can't be read.
std::int64_t GetFileSizeByName(const std::wstring& path);

// Every backslash, "/", ":", "*", "?", double quote, "<", ">" and "|" becomes "_". A name that is
// only "." or ".." becomes underscores, and a NUL character "_", so that the result never names
// another folder; nothing else changes (no trimming, other control characters stay).
std::wstring ReplaceInvalidFileChars(std::wstring text);

// Creates the folders of an absolute "/"-separated path the user chose, level by level, and
// returns the path that was created, which the caller must use: each level is cleaned
// (CleanFileName). A level that is a symbolic link to a folder is followed, as the user meant it.
// A relative path, or a level that can't be made, creates nothing more and gives the empty text.
std::wstring CreateSubFolderChain(const std::wstring& path);

// Creates the chosen folder (as CreateSubFolderChain) and below it the levels of subPath, a
// "/"-separated text made from store names; a level there that exists as anything but a real
// folder (a symbolic link included) is never used. Returns the created path, or the empty text
// when the chosen folder is not absolute, a level can't be made or the result would not lie
// inside the chosen folder.
std::wstring CreateSubFolderChainUnder(const std::wstring& chosenFolder, const std::wstring& subPath);

// Saves a new file in the folder under the first free name made from name and extension
// (MakeUniqueFileName): `save` writes to the path it is given and gives false when it could not;
// it must never replace a file. When a save fails because something took the name after it was
// chosen (the path exists afterwards), the next free name is tried, a few times at most. True
// when a save succeeded; path is the last path tried (empty when no name could be made).
bool SaveUnderUniqueName(const std::wstring& folder, const std::wstring& name, const std::wstring& extension,
                         const std::function<bool(const std::wstring&)>& save, std::wstring& path);

// True when path is folder itself or lies below it (compared by whole path components).
bool IsPathInsideFolder(const std::wstring& folder, const std::wstring& path);

// The system's message text for an error code; empty when the system has none.
std::wstring GetSystemErrorText(int code);
