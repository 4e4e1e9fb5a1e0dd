#include "app/model/MailStoreLibrary.h"

#include <dlfcn.h>

#include <atomic>

#include "MailDll/MailExports.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "shared/FileHelpers.h"

namespace {

// The library's file on this system, and the name its load-failure texts give it.
constexpr wchar_t kLibraryFileName[] = L"libQuintaroMailDll.so";
constexpr wchar_t kLibraryTextName[] = L"QuintaroMailDll.dll";
constexpr wchar_t kNameField[] = L"<<Dll_NAME>>";
constexpr wchar_t kTemporaryStoreName[] = L"Harrowmere.Pst";

std::atomic<LoadFailureReporter> g_reporter{nullptr};

std::wstring WithName(std::wstring text) {
    for (std::size_t at = text.find(kNameField); at != std::wstring::npos; at = text.find(kNameField))
        text.replace(at, std::wstring(kNameField).size(), kLibraryTextName);
    return text;
}

}  // namespace

void SetLoadFailureReporter(LoadFailureReporter reporter) { g_reporter.store(reporter); }

void ReportLoadFailure(const std::wstring& text) {
    if (const LoadFailureReporter reporter = g_reporter.load()) reporter(text);
}

CMailStoreLibrary::CMailStoreLibrary() : CMailStoreLibrary(GetModuleFolder()) {}

CMailStoreLibrary::CMailStoreLibrary(std::wstring folder) : m_folder(std::move(folder)) { LoadModule(); }

CMailStoreLibrary::~CMailStoreLibrary() {
    ClosePSTSession();
    if (m_module != nullptr) ::dlclose(m_module);
}

std::wstring CMailStoreLibrary::LoadFailureText(const std::wstring& systemText) {
    std::wstring text =
        systemText.empty()
            ? WithName(L"Failed to load \"<<Dll_NAME>>\" because the specified file could not be found.")
            : systemText;
    return text + L" " +
           WithName(L"(Please verify \"<<Dll_NAME>>\" in program file or reinstall the software)");
}

void CMailStoreLibrary::LoadModule() {
    if (m_module != nullptr) return;
    const std::wstring path = platform::JoinPath(m_folder, kLibraryFileName);
    m_module = ::dlopen(platform::Utf8FromWide(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_module == nullptr) {
        const char* reason = ::dlerror();
        m_errorText = LoadFailureText(reason != nullptr ? platform::WideFromUtf8(reason) : std::wstring());
        ReportLoadFailure(m_errorText);
        return;
    }
    m_errorText.clear();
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
