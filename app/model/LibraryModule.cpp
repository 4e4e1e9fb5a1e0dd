/*
 * Loads a shared library and turns a failed load into text for the user. The loader's own reason
 * is wrapped by the text builder, handed back to the caller and also passed to one process-wide
 * reporter. That reporter is the only state kept here, so a failure before it is set reaches the
 * caller alone.
 */
#include "app/model/LibraryModule.h"

#include <dlfcn.h>

#include <atomic>

#include "platform/Paths.h"
#include "platform/Text.h"

namespace {

std::atomic<LoadFailureReporter> g_reporter{nullptr};

constexpr wchar_t kNameField[] = L"<<Dll_NAME>>";

std::wstring WithName(std::wstring text, const std::wstring& libraryName) {
    // The search restarts at the front after each replacement, so libraryName must not contain the
    // field itself or the loop would never end.
    for (std::size_t at = text.find(kNameField); at != std::wstring::npos; at = text.find(kNameField))
        text.replace(at, std::wstring(kNameField).size(), libraryName);
    return text;
}

}  // namespace

void SetLoadFailureReporter(LoadFailureReporter reporter) { g_reporter.store(reporter); }

void ReportLoadFailure(const std::wstring& text) {
    // A single load makes the pointer tested the one called, even if another thread swaps the
    // reporter in between.
    if (const LoadFailureReporter reporter = g_reporter.load()) reporter(text);
}

std::wstring LibraryLoadFailureText(const std::wstring& systemText, const std::wstring& libraryName) {
    std::wstring text =
        systemText.empty()
            ? WithName(L"Failed to load \"<<Dll_NAME>>\" because the specified file could not be found.",
                       libraryName)
            : systemText;
    return text + L" " +
           WithName(L"(Please verify \"<<Dll_NAME>>\" in program file or reinstall the software)",
                    libraryName);
}

void* LoadLibraryModule(const std::wstring& folder, const std::wstring& fileName,
                        const std::wstring& libraryName, std::wstring& failureText) {
    const std::wstring path = platform::JoinPath(folder, fileName);
    void* module = ::dlopen(platform::Utf8FromWide(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module != nullptr) {
        failureText.clear();
        return module;
    }
    // dlerror describes the latest dl call and clears its state when read, so it is read once,
    // before any other dl call.
    const char* reason = ::dlerror();
    failureText = LibraryLoadFailureText(reason != nullptr ? platform::WideFromUtf8(reason) : std::wstring(),
                                         libraryName);
    ReportLoadFailure(failureText);
    return nullptr;
}
