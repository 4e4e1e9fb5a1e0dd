// Libraries of the mail-store library's own that it loads only when a task needs them (the live
// back-ends, the calendar writers), so that every other task starts without their dependencies.
// They are taken from the folder the mail-store library itself was loaded from, never through a
// search path that someone else could steer, and stay loaded until the process ends, as what they
// made may outlive any one session.
#pragma once

#include <string>

namespace mailobj {

// The address of the export of the library named `fileName` beside this one; null, with why in
// `errorText` (a plain text naming the library), when it can't be had.
void* ExportBesideThisLibrary(const char* fileName, const char* exportName, std::wstring& errorText);

}  // namespace mailobj
