// File and path helpers shared by the parser library and the main program: work folders,
// GUID-named work files and the names of output files.
//
// Names read from a store are hostile: CleanFileName removes separators and characters that
// file names can't hold, and turns "." and ".." into harmless names, so that no store text can
// climb out of the folder it is placed in.
#pragma once

#include <string>

// The name given to an output file that has no usable name: "Unknow" in the library's build,
// "Unknown" in the main program's (each deliverable builds its own variant of this code).
extern const wchar_t kFallbackFileName[];

// The longest file or folder name, and the longest path, in bytes of UTF-8, that the helpers
// build. Names are shortened to fit (at a character boundary); a path that would be longer is
// refused, never cut into another folder.
inline constexpr std::size_t kMaxFileNameBytes = 255;
inline constexpr std::size_t kMaxPathBytes = 4095;
// An extension is kept whole up to this many bytes; a longer one is shortened.
inline constexpr std::size_t kMaxExtensionBytes = 100;

// A new GUID in registry form with braces, 38 characters.
std::wstring NewGuidString();
// The user's temporary folder without trailing separators.
std::wstring GetTempFolder();
// The folder of the running executable (not of the library that asks).
std::wstring GetModuleFolder();

// The name made safe for one path component (at most kMaxFileNameBytes bytes); characters that
// change the direction text is shown in become "_".
std::wstring CleanFileName(std::wstring name);
// The text cut at a character boundary to at most the given number of bytes of UTF-8.
std::wstring ShortenToUtf8Bytes(std::wstring text, std::size_t maxBytes);
// base/name, with the name cleaned into one level and created when missing. Empty when the path
// would be longer than kMaxPathBytes or the level exists as anything but a real folder (a
// symbolic link there is never followed).
std::wstring CreateFolderLevel(std::wstring base, std::wstring name);
// The path; only its last folder is created when missing. Empty when it is no folder and can't be
// made one, or is longer than kMaxPathBytes.
std::wstring CreateFolderChain(std::wstring path);
bool DeleteFileInFolder(const std::wstring& folder, const std::wstring& name);
// Deletes parent/name with everything below it; symbolic links are removed, never followed (each
// level is opened from its parent's handle).
void DeleteFolderTree(const std::wstring& parent, const std::wstring& name);
// Deletes the work folder at the path with everything below it, when this process made it (see
// platform/OwnedFolder.h); any other folder is left as it is.
void ClearTempFolder(const std::wstring& path);
// True when folder/name (with ".extension" when the extension is not empty) exists.
bool OutputPathExists(std::wstring folder, std::wstring name, std::wstring extension);
// Full path of an output file that does not exist yet; name and extension are updated in place,
// shortened so that the file name fits kMaxFileNameBytes. Numbers tried for a name are
// remembered, so that many files of one name each cost one look-up. Empty when the folder can't
// be had or the path would be longer than kMaxPathBytes.
std::wstring MakeUniqueFileName(std::wstring folder, std::wstring& name, std::wstring& extension);
// As MakeUniqueFileName for a file name "name.extension"; the file name is updated in place.
std::wstring MakeUniqueFileNameForFile(std::wstring folder, std::wstring& fileName);
// As MakeUniqueFileNameForFile for an absolute folder the caller made before, when the caller
// creates the file only if it is new (O_EXCL): a name without a number is not looked up first, as
// the create finds it taken, and MakeUniqueFileNameForFile then gives the next free one. Neither
// the folder nor the name costs a look-up. Empty for a relative folder or a path too long.
std::wstring MakeFileNameToCreateForFile(std::wstring folder, std::wstring& fileName);
