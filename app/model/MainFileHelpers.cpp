#include "app/model/MainFileHelpers.h"

#include <sys/stat.h>

#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/SystemError.h"
#include "platform/Text.h"
#include "shared/FileHelpers.h"

namespace {

constexpr wchar_t kSep = platform::kPathSeparator;

std::wstring WithoutTrailingSeparators(std::wstring path) {
    while (path.size() > 1 && path.back() == kSep) path.pop_back();
    return path;
}

// makeLevel(base, name) makes one level and gives its path, or the empty text when it can't.
using LevelMaker = std::wstring (*)(std::wstring, std::wstring);

// One level of the folder the user chose: a level that is a symbolic link to a folder is taken as
// the user meant it (a linked home or a linked output folder); a missing one is created.
std::wstring ChosenFolderLevel(std::wstring base, std::wstring name) {
    name = CleanFileName(std::move(name));
    base = WithoutTrailingSeparators(std::move(base));
    if (name.empty()) return base;
    const std::wstring path = (base == std::wstring(1, kSep) ? base : base + kSep) + name;
    if (platform::IsDirectory(path)) return path;
    return CreateFolderChain(path);
}

// Creates the levels of a "/"-separated text below current, one cleaned level at a time. A
// separator at the start of the remaining text ends the walk; what remains is then created as
// one last level, its separators removed by the cleaning. A level that can't be made ends the
// chain with the empty text: the levels after it are never made anywhere else.
std::wstring CreateLevelsBelow(std::wstring current, std::wstring rest, LevelMaker makeLevel) {
    for (auto pos = rest.find(kSep, 1); !rest.empty() && rest.front() != kSep && pos != std::wstring::npos;
         pos = rest.find(kSep, 1)) {
        current = makeLevel(current, rest.substr(0, pos));
        if (current.empty()) return {};
        rest.erase(0, pos + 1);
    }
    if (!rest.empty()) current = makeLevel(current, rest);
    return current;
}

}  // namespace

std::int64_t GetFileSizeByName(const std::wstring& path) {
    struct stat st {};
    if (path.empty() || ::stat(platform::Utf8FromWide(path).c_str(), &st) != 0) return -1;
    if (S_ISDIR(st.st_mode)) return 0;
    return static_cast<std::int64_t>(st.st_size);
}

std::wstring ReplaceInvalidFileChars(std::wstring text) {
    static const std::wstring kInvalid = L"\\/:*?\"<>|";
    for (wchar_t& c : text) {
        if (c == L'\0' || kInvalid.find(c) != std::wstring::npos) c = L'_';
    }
    if (text == L"." || text == L"..") text.assign(text.size(), L'_');
    return text;
}

std::wstring CreateSubFolderChain(const std::wstring& path) {
    // An absolute path stands where a drive path would: its first component is the root.
    if (!platform::IsAbsolutePath(path)) return {};
    const std::wstring root(1, kSep);
    return CreateLevelsBelow(root, path.substr(1), ChosenFolderLevel);
}

std::wstring CreateSubFolderChainUnder(const std::wstring& chosenFolder, const std::wstring& subPath) {
    const std::wstring chosen = CreateSubFolderChain(chosenFolder);
    if (chosen.empty()) return {};
    std::wstring levels = subPath;
    while (!levels.empty() && levels.front() == kSep) levels.erase(0, 1);
    // Levels below the chosen folder are the program's own: a link there is never followed.
    const std::wstring result = CreateLevelsBelow(chosen, std::move(levels), CreateFolderLevel);
    if (result.empty()) return {};
    if (!IsPathInsideFolder(chosen, result)) return {};
    return result;
}

bool SaveUnderUniqueName(const std::wstring& folder, const std::wstring& name, const std::wstring& extension,
                         const std::function<bool(const std::wstring&)>& save, std::wstring& path) {
    constexpr int kNameAttempts = 16;  // names tried when others take the free ones first
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::wstring fileName = name;
        std::wstring fileExtension = extension;
        path = MakeUniqueFileName(folder, fileName, fileExtension);
        if (path.empty()) return false;
        if (save(path)) return true;
        if (!platform::PathExists(path)) return false;
    }
    return false;
}

bool IsPathInsideFolder(const std::wstring& folderIn, const std::wstring& pathIn) {
    const std::wstring folder = WithoutTrailingSeparators(folderIn);
    const std::wstring path = WithoutTrailingSeparators(pathIn);
    if (folder.empty() || path.empty()) return false;
    // A level that climbs or stays put would let a lexical comparison lie.
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto next = path.find(kSep, start);
        const std::wstring level =
            path.substr(start, next == std::wstring::npos ? std::wstring::npos : next - start);
        if (level == L"." || level == L"..") return false;
        if (next == std::wstring::npos) break;
        start = next + 1;
    }
    if (path == folder) return true;
    const std::wstring prefix = folder == std::wstring(1, kSep) ? folder : folder + kSep;
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

std::wstring GetSystemErrorText(int code) { return platform::SystemErrorText(code); }
