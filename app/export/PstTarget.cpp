// The PST target: the session, the store and the root folder behind the base's folder walk and
// import, and the way the file is reached (created new, or opened when it exists).
#include "app/export/PstTarget.h"

#include <cwctype>
#include <filesystem>

#include "platform/Files.h"
#include "platform/Text.h"

namespace {

using platform::Variant;

const wchar_t kMailSessionClass[] = L"Redemption.RDOSession";
// The log-on's formats: a file that exists, a new Unicode file, a new ANSI file.
constexpr std::int32_t kFormatExisting = 1, kFormatUnicode = 2, kFormatAnsi = 3;
// Mail objects older than this major version make no Unicode files.
constexpr int kFirstUnicodeVersion = 11;
constexpr std::size_t kMaxVersionDigits = 50;

}  // namespace

CPstTarget::~CPstTarget() {
    std::wstring ignored;
    Logoff(ignored);
    ReleaseDriver(m_rootFolder);
    ReleaseDriver(m_store);
    ReleaseDriver(m_session);
}

bool CPstTarget::OpenOrCreatePst(const std::wstring& path, const std::wstring& displayName,
                                 std::wstring& errorText, platform::WindowHandle parentWindow, bool unicode,
                                 const std::wstring& password) {
    m_addToProfile = false;
    m_pstPath = path;
    m_displayName = displayName;
    m_password = password;
    if (m_pstPath.empty()) return false;
    Logoff(errorText);
    std::wstring creationError;
    if (!m_session.CreateDispatch(kMailSessionClass, creationError)) {
        errorText = GetCreateDispatchError(creationError);
        return false;
    }
    m_versionText.clear();
    Guard(errorText, [&] { m_versionText = m_session.GetOutlookVersion(); });
    if (GetVersionMajor() < kFirstUnicodeVersion) unicode = false;
    const Variant window(static_cast<std::int32_t>(static_cast<std::uint64_t>(parentWindow)));
    const bool exists = platform::PathExists(m_pstPath);
    Guard(errorText, [&] { m_session.SetOption30(true); });
    if (exists) Guard(errorText, [&] { m_session.SetParentWindow(window); });
    const bool loggedOn = Guard(errorText, [&] {
        if (exists) {
            m_store.AttachDispatch(m_session.LogonPstStore(m_pstPath, Variant(kFormatExisting), Variant(L""),
                                                           Variant(L""), Variant(std::int32_t{0})));
        } else {
            m_store.AttachDispatch(m_session.LogonPstStore(
                m_pstPath, Variant(unicode ? kFormatUnicode : kFormatAnsi), Variant(m_displayName),
                Variant(m_password), Variant(std::int32_t{0})));
        }
    });
    std::wstring ignored;
    Guard(ignored, [&] { m_session.SetParentWindow(window); });
    // After a failed log-on its reason stays the text: the session's store list can only fail too.
    AddStoreToSession(loggedOn ? errorText : ignored);
    return !m_rootFolder.IsEmpty();
}

void CPstTarget::AddStoreToSession(std::wstring& errorText) {
    if (m_session.IsEmpty() || !m_rootFolder.IsEmpty()) return;
    if (m_store.IsEmpty()) {
        Guard(errorText, [&] {
            CRdoStoresDriver stores(m_session.GetStores());
            m_store.AttachDispatch(stores.GetDefaultStore());
        });
    }
    if (m_store.IsEmpty()) return;
    Guard(errorText, [&] { m_displayName = m_store.GetName(); });
    Guard(errorText, [&] { m_rootFolder.AttachDispatch(m_store.GetRootFolder68()); });
    if (m_rootFolder.IsEmpty()) {
        errorText.clear();
        Guard(errorText, [&] { m_rootFolder.AttachDispatch(m_store.GetRootFolder67()); });
    }
    Guard(errorText, [&] { m_store.Invoke60040001(); });
}

bool CPstTarget::OpenFolderPath(const std::wstring& folderPath, const std::wstring& classPath,
                                std::wstring& errorText) {
    if (folderPath.empty()) return false;
    AddStoreToSession(errorText);
    if (m_rootFolder.IsEmpty()) return false;
    if (folderPath == m_displayName + kFolderPathSeparator) {
        SetTargetFolder(m_rootFolder);
        return true;
    }
    CRdoFolderDriver none;
    SetTargetFolder(none);
    CRdoFoldersDriver folders;
    std::wstring listError;
    Guard(listError, [&] { folders.AttachDispatch(m_rootFolder.GetFolders()); });
    const bool reached =
        CRdoStoreHelper::OpenFolderPath(folderPath, classPath, kFolderPathSeparator, folders);
    ReleaseDriver(folders);
    // Without the root's folder list the walk's own reason only repeats that nothing was found.
    if (!reached) errorText = listError.empty() ? FolderError() : listError;
    return reached;
}

bool CPstTarget::ImportItem(CRdoMailDriver& message, std::wstring& errorText, int unused) {
    if (message.IsEmpty()) return false;
    return CRdoStoreHelper::ImportItem(message, errorText, unused);
}

void CPstTarget::Logoff(std::wstring& errorText) {
    ReleaseDriver(m_rootFolder);
    ReleaseDriver(m_store);
    if (m_session.IsEmpty()) return;
    bool loggedOn = false;
    std::wstring ignored;
    Guard(ignored, [&] { loggedOn = m_session.GetLoggedOn(); });
    if (loggedOn) Guard(errorText, [&] { m_session.Logoff(); });
    ReleaseDriver(m_session);
}

int CPstTarget::GetVersionMajor() const {
    const std::size_t dot = m_versionText.find(L'.');
    if (dot == std::wstring::npos || dot == 0) return 0;
    int major = 0;
    for (std::size_t i = 0; i < dot && i < kMaxVersionDigits; ++i) {
        if (!std::iswdigit(static_cast<wint_t>(m_versionText[i])) || major > 100000) break;
        major = major * 10 + (m_versionText[i] - L'0');
    }
    return major;
}

std::uint64_t CPstTarget::CurrentFileSize() {
    std::error_code error;
    const auto size = std::filesystem::file_size(platform::Utf8FromWide(m_pstPath), error);
    return error ? 0 : static_cast<std::uint64_t>(size);
}
