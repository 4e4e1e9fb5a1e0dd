// The question for an existing file to open. The program's open-file dialogs for commands go
// through here, so that the GUI tests can answer in place of a person (SetOpenFileAnswerer).
#pragma once

#include <functional>
#include <string>

class wxWindow;

// Shows the system's open-file dialog over the parent with the filter ("text|pattern" pairs);
// the chosen path must exist. The path, or the empty text when none was chosen.
std::wstring AskOpenFilePath(wxWindow* parent, const std::wstring& filter);

// Replaces the dialog (tests); an empty function brings the real one back. The answerer sees the
// filter and gives the path (empty for Cancel).
using OpenFileAnswerer = std::function<std::wstring(const std::wstring& filter)>;
void SetOpenFileAnswerer(OpenFileAnswerer answerer);
