#include "shared/FileHelpers.h"

#include <cwchar>
#include <mutex>
#include <unordered_map>

#include "platform/Files.h"
#include "platform/Guid.h"
#include "platform/OwnedFolder.h"
#include "platform/Paths.h"
#include "platform/Text.h"

const wchar_t kFallbackFileName[] = QUINTARO_FALLBACK_FILE_NAME;

namespace {

constexpr wchar_t kSep = platform::kPathSeparator;

std::wstring WithoutTrailingSeparators(std::wstring path) {
    while (!path.empty() && path.back() == kSep) path.pop_back();
    return path;
}

bool IsDotName(const std::wstring& name) { return name == L"." || name == L".."; }

std::size_t Utf8Bytes(const std::wstring& text) { return platform::Utf8FromWide(text).size(); }

}  // namespace

std::wstring NewGuidString() { return platform::NewGuidText(); }

std::wstring GetTempFolder() { return platform::TempFolder(); }

std::wstring GetModuleFolder() {
    const std::wstring exe = platform::ExecutablePath();
    const auto pos = exe.rfind(kSep);
    if (pos == std::wstring::npos) return {};
    return WithoutTrailingSeparators(exe.substr(0, pos));
}

namespace {

// True for the characters that change the direction text is shown in: in a file name they make
// "\u202Egpj.exe" show as "exe.jpg".
bool IsBidiControl(wchar_t c) {
    return c == L'\u061C' || c == L'\u200E' || c == L'\u200F' || (c >= L'\u202A' && c <= L'\u202E') ||
           (c >= L'\u2066' && c <= L'\u2069');
}

// The name without the characters a file name can't hold, blanks around it and control
// characters; direction controls become "_", so that a name made only of them is still a name.
std::wstring WithoutInvalidFileChars(const std::wstring& name) {
    static const std::wstring kRemoved = L"\n\t\r*/?<>\"|:\\";
    std::wstring kept;
    kept.reserve(name.size());
    for (wchar_t c : name) {
        if (IsBidiControl(c))
            kept.push_back(L'_');
        else if (kRemoved.find(c) == std::wstring::npos)
            kept.push_back(c);
    }
    kept = platform::Trim(kept);
    std::wstring out;
    out.reserve(kept.size());
    for (wchar_t c : kept) {
        if (static_cast<std::uint32_t>(c) >= 32) out.push_back(c);
    }
    return out;
}

}  // namespace

std::wstring ShortenToUtf8Bytes(std::wstring text, std::size_t maxBytes) {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<std::uint32_t>(text[i]);
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (bytes > maxBytes) {
            text.resize(i);
            break;
        }
    }
    return text;
}

std::wstring CleanFileName(std::wstring name) {
    std::wstring out = ShortenToUtf8Bytes(WithoutInvalidFileChars(name), kMaxFileNameBytes);
    // "." and ".." would name the folder itself or its parent.
    if (IsDotName(out)) out.assign(out.size(), L'_');
    return out;
}

std::wstring CreateFolderLevel(std::wstring base, std::wstring name) {
    name = CleanFileName(std::move(name));
    base = WithoutTrailingSeparators(std::move(base));
    if (name.empty()) return base;
    const std::wstring path = base + kSep + name;
    if (Utf8Bytes(path) > kMaxPathBytes) return {};
    // lstat: a level that is a link (or a file) is never used as a folder. A level that is there
    // already is looked at once; one made now is looked at again, as another process may have
    // put something else there first.
    if (platform::IsRealDirectory(path)) return path;
    if (!platform::CreateDirectoryLevel(path)) return {};
    return platform::IsRealDirectory(path) ? path : std::wstring();
}

std::wstring CreateFolderChain(std::wstring path) {
    path = WithoutTrailingSeparators(platform::Trim(path));
    if (path.empty() || Utf8Bytes(path) > kMaxPathBytes) return {};
    if (platform::IsDirectory(path) || platform::CreateDirectoryLevel(path)) return path;
    return {};
}

bool DeleteFileInFolder(const std::wstring& folder, const std::wstring& name) {
    return platform::DeleteFileAt(WithoutTrailingSeparators(folder) + kSep + name);
}

void DeleteFolderTree(const std::wstring& parentIn, const std::wstring& nameIn) {
    const std::wstring parent = platform::Trim(parentIn);
    const std::wstring name = platform::Trim(nameIn);
    if (parent.empty() || name.empty() || IsDotName(name) || name.find(kSep) != std::wstring::npos) return;
    platform::RemoveTreeNoFollow(WithoutTrailingSeparators(parent), name);
}

void ClearTempFolder(const std::wstring& pathIn) {
    // Only a work folder this process made (or took over) is ever removed.
    const std::wstring path = WithoutTrailingSeparators(platform::Trim(pathIn));
    if (path.empty() || !platform::IsAbsolutePath(path)) return;
    platform::RemoveOwnedFolder(path);
}

bool OutputPathExists(std::wstring folder, std::wstring name, std::wstring extension) {
    folder = platform::Trim(folder);
    name = platform::Trim(name);
    if (folder.empty() || name.empty()) return false;
    extension = platform::Trim(extension);
    std::wstring path = WithoutTrailingSeparators(folder) + kSep + name;
    if (!extension.empty()) path += L"." + extension;
    return platform::PathExists(path);
}

namespace {

// The next number to try for each output path (folder, name and extension) already handed out.
struct UniqueNameCounters {
    std::mutex lock;
    std::unordered_map<std::wstring, unsigned long> next;
};

UniqueNameCounters& Counters() {
    static UniqueNameCounters counters;  // freed when the library is unloaded
    return counters;
}

// How an output path's folder and name are checked before the path is handed out.
enum class OutputCheck {
    LookUp,        // the folder made when missing, the name looked up
    LeftToCreate,  // a folder made before; the caller's exclusive create finds a name taken
};

std::wstring OutputFileName(std::wstring folder, std::wstring& name, std::wstring& extension,
                            OutputCheck check) {
    name = CleanFileName(name);
    // Dots and blanks around the extension are dropped, so one made only of them is none.
    extension = WithoutInvalidFileChars(extension);
    const auto first = extension.find_first_not_of(L". ");
    extension = first == std::wstring::npos
                    ? std::wstring()
                    : extension.substr(first, extension.find_last_not_of(L". ") - first + 1);
    extension = ShortenToUtf8Bytes(extension, kMaxExtensionBytes);
    if (name.empty()) name = kFallbackFileName;

    if (check == OutputCheck::LeftToCreate) {
        folder = WithoutTrailingSeparators(platform::Trim(folder));
        if (!platform::IsAbsolutePath(folder)) return {};
    } else {
        folder = platform::IsAbsolutePath(folder) ? CreateFolderChain(folder)
                                                  : CreateFolderLevel(GetModuleFolder(), folder);
    }
    if (folder.empty()) return {};

    // Room for the name: the file name's bytes less the extension, its dot and a number's digits.
    const std::wstring suffix = extension.empty() ? std::wstring() : L"." + extension;
    constexpr std::size_t kNumberRoom = 20;
    name = ShortenToUtf8Bytes(name, kMaxFileNameBytes - Utf8Bytes(suffix) - kNumberRoom);
    while (!name.empty() && name.back() == L' ') name.pop_back();
    if (name.empty() || IsDotName(name)) name = kFallbackFileName;
    if (Utf8Bytes(folder) + 1 + Utf8Bytes(name) + kNumberRoom + Utf8Bytes(suffix) > kMaxPathBytes) return {};

    auto& counters = Counters();
    const std::wstring key = folder + kSep + name + suffix;
    std::lock_guard guard(counters.lock);
    unsigned long& next = counters.next[key];
    std::wstring candidate = name;
    const bool lookUp = check == OutputCheck::LookUp;
    if (next > 0 || (lookUp && OutputPathExists(folder, candidate, extension))) {
        do {
            candidate = name + std::to_wstring(++next);
        } while (OutputPathExists(folder, candidate, extension));
    }
    name = candidate;
    return folder + kSep + name + suffix;
}

// OutputFileName for a file name "name.extension"; the file name is updated in place.
std::wstring OutputFileNameForFile(std::wstring folder, std::wstring& fileName, OutputCheck check) {
    std::wstring name = fileName;
    std::wstring extension;
    const auto dot = fileName.rfind(L'.');
    if (dot != std::wstring::npos && dot >= 1) {
        name = fileName.substr(0, dot);
        extension = fileName.substr(dot + 1);
    }
    std::wstring path = OutputFileName(std::move(folder), name, extension, check);
    fileName = extension.empty() ? name : name + L"." + extension;
    return path;
}

}  // namespace

std::wstring MakeUniqueFileName(std::wstring folder, std::wstring& name, std::wstring& extension) {
    return OutputFileName(std::move(folder), name, extension, OutputCheck::LookUp);
}

std::wstring MakeUniqueFileNameForFile(std::wstring folder, std::wstring& fileName) {
    return OutputFileNameForFile(std::move(folder), fileName, OutputCheck::LookUp);
}

std::wstring MakeFileNameToCreateForFile(std::wstring folder, std::wstring& fileName) {
    return OutputFileNameForFile(std::move(folder), fileName, OutputCheck::LeftToCreate);
}
