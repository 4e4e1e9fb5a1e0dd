// Loading a library of the system by file name from a folder, as both library binders do, and
// the text the user is shown when that fails: the loader's reason (or a fixed text naming the
// library) and the request to verify the installation. A failed load is reported through the
// load-failure reporter, which the main window sets to show the text in a message box.
#pragma once

#include <string>

// Shows a load-failure text to the user; the main program sets it before the binders are made.
using LoadFailureReporter = void (*)(const std::wstring& text);
void SetLoadFailureReporter(LoadFailureReporter reporter);
// Hands the text to the reporter, when one is set.
void ReportLoadFailure(const std::wstring& text);

// The load-failure text: the system's text, or the fixed text when it has none, followed by the
// request to verify the library, each naming it by `libraryName`.
std::wstring LibraryLoadFailureText(const std::wstring& systemText, const std::wstring& libraryName);

// Loads the file from the folder. On failure: null, with the load-failure text (the loader's
// reason stands for the system's text: it names the file and the cause) in `failureText`, which
// is also reported.
void* LoadLibraryModule(const std::wstring& folder, const std::wstring& fileName,
                        const std::wstring& libraryName, std::wstring& failureText);
