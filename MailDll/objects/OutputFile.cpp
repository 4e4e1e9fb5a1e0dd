#include "MailDll/objects/OutputFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>

#include "platform/Dispatch.h"
#include "platform/Files.h"
#include "platform/Guid.h"
#include "platform/SystemError.h"
#include "platform/Text.h"

namespace mailobj {

namespace {

constexpr std::size_t kGuidLength = 38;  // "{8-4-4-4-12}"
const std::wstring kPartialEnding = L".part";

bool IsHexDigit(wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F') || (c >= L'a' && c <= L'f');
}

bool IsRegistryGuid(const std::wstring& text) {
    if (text.size() != kGuidLength || text.front() != L'{' || text.back() != L'}') return false;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? text[i] != L'-' : !IsHexDigit(text[i])) return false;
    }
    return true;
}

// The partial files of this process: the folders swept already and the partial files being
// written now, which no sweep removes.
class PartialFiles {
public:
    static PartialFiles& Instance() {
        static PartialFiles files;  // lives as long as the library
        return files;
    }

    // A new partial path in the folder ("" or ending in "/"), after the partial files that a
    // killed save left there are removed, the first time this process writes there.
    std::wstring Begin(const std::wstring& folder) {
        const std::wstring name = L"." + platform::NewGuidText() + kPartialEnding;
        std::lock_guard guard(m_lock);
        if (!folder.empty() && m_swept.insert(folder).second) RemoveLeftFiles(folder);
        m_writing.insert(name);
        return folder + name;
    }

    void End(const std::wstring& partial) {
        std::lock_guard guard(m_lock);
        m_writing.erase(partial.substr(partial.rfind(L'/') + 1));
    }

private:
    // Removes the partial files in the folder that this process is not writing (regular files
    // only: a link or a folder of that name stays, and no link is followed).
    void RemoveLeftFiles(const std::wstring& folder) const {
        const int folderFd =
            ::open(platform::Utf8FromWide(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderFd < 0) return;
        DIR* listing = ::fdopendir(folderFd);
        if (listing == nullptr) {
            ::close(folderFd);
            return;
        }
        while (const dirent* entry = ::readdir(listing)) {
            const std::wstring name = platform::WideFromUtf8(entry->d_name);
            if (!IsPartialFileName(name) || m_writing.count(name) != 0) continue;
            struct stat info {};
            if (::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
                ::unlinkat(folderFd, entry->d_name, 0);
        }
        ::closedir(listing);
    }

    std::mutex m_lock;
    std::set<std::wstring> m_swept;
    std::set<std::wstring> m_writing;
};

// Gives the partial file the target's name when that name is free; 0, or the errno of the step
// that failed (EEXIST when the name is taken).
int PublishWithoutReplacing(const std::wstring& partial, const std::wstring& target) {
    const std::string from = platform::Utf8FromWide(partial);
    const std::string to = platform::Utf8FromWide(target);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without that kind of rename: a second name for the file, then the partial one
    // goes. A link fails just as well when the name is taken.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

}  // namespace

bool IsPartialFileName(const std::wstring& name) {
    if (name.size() != 1 + kGuidLength + kPartialEnding.size() || name.front() != L'.') return false;
    return name.compare(1 + kGuidLength, kPartialEnding.size(), kPartialEnding) == 0 &&
           IsRegistryGuid(name.substr(1, kGuidLength));
}

void WriteNewOutputFile(const std::wstring& path,
                        const std::function<bool(const std::wstring&, std::wstring&)>& write) {
    // The partial file sits beside the target under a name of its own, so that a target name
    // near the file system's name limit still leaves room for it.
    const std::size_t slash = path.rfind(L'/');
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
    const std::wstring partial = PartialFiles::Instance().Begin(folder);
    std::wstring error;
    bool written = false;
    int failure = 0;
    try {
        written = write(partial, error);
        failure = written ? PublishWithoutReplacing(partial, path) : 0;
    } catch (...) {
        platform::DeleteFileAt(partial);
        PartialFiles::Instance().End(partial);
        throw;
    }
    if (!written || failure != 0) platform::DeleteFileAt(partial);
    PartialFiles::Instance().End(partial);
    if (!written) throw platform::DispatchException(error);
    if (failure == 0) return;
    if (failure == EEXIST)
        throw platform::DispatchException(L"The file \"" + path +
                                          L"\" was not written: a file of that name is there already.");
    throw platform::DispatchException(L"Can not write the file \"" + path + L"\": " +
                                      platform::SystemErrorText(failure));
}

}  // namespace mailobj
