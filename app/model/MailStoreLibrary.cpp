/*
 * Binds one library at run time and forwards calls to its exports, which are looked up by name at
 * each call. Construction loads the module, and a failure leaves the object usable with a null
 * handle and a stored text. Opening a session tries the load again, while the other calls work
 * with whatever handle is there. When an export reports failure, its reason is fetched through
 * GetPSTError.
 */
#include "app/model/MailStoreLibrary.h"

#include <dlfcn.h>

#include "MailDll/MailExports.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "shared/FileHelpers.h"

namespace {

// The library's file on this system, and the name its load-failure texts give it.
constexpr wchar_t kLibraryFileName[] = L"libQuintaroMailDll.so";
// Used in messages only; the file opened is kLibraryFileName. An empty system text thus gives:
// Failed to load "QuintaroMailDll.dll" because the specified file could not be found.
constexpr wchar_t kLibraryTextName[] = L"QuintaroMailDll.dll";
constexpr wchar_t kTemporaryStoreName[] = L"Harrowmere.Pst";

}  // namespace

CMailStoreLibrary::CMailStoreLibrary() : CMailStoreLibrary(GetModuleFolder()) {}

CMailStoreLibrary::CMailStoreLibrary(std::wstring folder) : m_folder(std::move(folder)) { LoadModule(); }

CMailStoreLibrary::~CMailStoreLibrary() {
    // The session must be closed while the module is still mapped, as the closing code lives in
    // it. After a failed load this does nothing, because Export then gives null.
    ClosePSTSession();
    if (m_module != nullptr) ::dlclose(m_module);
}

std::wstring CMailStoreLibrary::LoadFailureText(const std::wstring& systemText) {
    return LibraryLoadFailureText(systemText, kLibraryTextName);
}

void CMailStoreLibrary::LoadModule() {
    // An existing handle is kept, so repeated calls don't add dlopen references that the single
    // dlclose in the destructor would leave behind.
    if (m_module != nullptr) return;
    m_module = LoadLibraryModule(m_folder, kLibraryFileName, kLibraryTextName, m_errorText);
    if (m_module == nullptr) return;
    const std::wstring path = platform::JoinPath(m_folder, kLibraryFileName);
    // The library makes the mail objects' sessions: creating one by its name loads it from here.
    platform::RegisterDispatchLibrary(kMailSessionProgId, path, kMailObjectFactoryExport);
}

void* CMailStoreLibrary::Export(const char* name) const {
    return m_module != nullptr ? ::dlsym(m_module, name) : nullptr;
}

bool CMailStoreLibrary::OpenPSTSession(std::wstring* errorText) {
    LoadModule();
    if (m_module == nullptr) {
        if (errorText != nullptr) *errorText = m_errorText;
        return false;
    }
    const auto open = reinterpret_cast<PFN_OpenPSTSession>(Export("OpenPSTSession"));
    if (open == nullptr) return false;
    const bool opened = open(platform::JoinPath(GetTempFolder(), kTemporaryStoreName));
    // The caller's text is written only on failure; after a success it keeps its old content.
    if (!opened && errorText != nullptr) *errorText = GetPSTError();
    return opened;
}

std::wstring CMailStoreLibrary::GetPSTError() {
    if (m_module == nullptr) return m_errorText;
    std::wstring text;
    if (const auto getError = reinterpret_cast<PFN_GetPSTError>(Export("GetPSTError"))) getError(&text);
    return text;
}

bool CMailStoreLibrary::CreateMailInPST(platform::DispatchDriver* driver, CMessageInfo* record,
                                        std::wstring* errorText, int unused) {
    // Unlike OpenPSTSession, this doesn't retry the load but answers with the text of the last
    // failed one.
    if (m_module == nullptr) {
        if (errorText != nullptr) *errorText = m_errorText;
        return false;
    }
    const auto create = reinterpret_cast<PFN_CreateMailInPST>(Export("CreateMailInPST"));
    if (create == nullptr) return false;
    const bool created = create(driver, record, unused);
    if (!created && errorText != nullptr) *errorText = GetPSTError();
    return created;
}

bool CMailStoreLibrary::SaveRDOMailInMHTFormate(platform::DispatchDriver* driver, const std::wstring& path) {
    const auto save = reinterpret_cast<PFN_SaveRDOMailInMHTFormate>(Export("SaveRDOMailInMHTFormate"));
    return save != nullptr && save(driver, path);
}

void CMailStoreLibrary::ClosePSTSession() {
    if (const auto close = reinterpret_cast<PFN_ClosePSTSession>(Export("ClosePSTSession"))) close();
}
