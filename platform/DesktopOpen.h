// Handing a file to the desktop's programs: opening it with the program the desktop associates
// with its content type, the programs that can be offered for it in an "Open With" choice, and
// whether the file is of a kind the desktop would run rather than open. Content types, their
// default and recommended programs come from the desktop's MIME database and application
// entries (through GIO).
#pragma once

#include <string>
#include <vector>

namespace platform {

struct OpenOutcome {
    enum class Result { Opened, NoAssociation, Failed } result;
    // Why the file was not opened (empty when it was).
    std::wstring errorText;
};

// The text for a file whose content type no program is associated with.
inline constexpr wchar_t kNoAssociationText[] =
    L"No application is associated with the specified file for this operation.";

// Opens the file with the default program of its content type (read from the file, or guessed
// from its name when that fails). NoAssociation when no program is associated with the type;
// Failed with the system's text when the file can't be examined or the program can't be started.
OpenOutcome OpenWithDefaultProgram(const std::wstring& path);

// A program that can be offered for a file: the desktop's id of its application entry and the
// name to show.
struct ProgramChoice {
    std::wstring id;
    std::wstring name;
};

// The programs to offer for the file: those recommended for its content type first (the default
// first of all), then the other installed programs that open files, by name.
std::vector<ProgramChoice> ProgramsForFile(const std::wstring& path);

// Opens the file with the program of the given id; false with the system's text when the program
// is not installed or can't be started.
bool OpenWithProgram(const std::wstring& programId, const std::wstring& path, std::wstring& errorText);

// True for a file the desktop would run rather than open: a program or a script by its first
// bytes, its execute bits, its content type or its extension (a program's or a script's).
bool IsExecutableKind(const std::wstring& path);

}  // namespace platform
