// The program's message boxes and questions. Every box goes through here, so that the GUI tests
// can answer them in place of a person (SetMessageBoxAnswerer) and see what was asked.
#pragma once

#include <functional>
#include <string>

class wxWindow;

enum class BoxKind { Information, Error, YesNo };
enum class BoxAnswer { Ok, Yes, No };

// The caption of the program's boxes unless one is named: the application name.
inline constexpr wchar_t kConfirmationCaption[] = L"Confirmation";

// Shows a box (modal, over the parent or the active window) and gives the answer.
BoxAnswer ShowMessageBox(const std::wstring& text, BoxKind kind, const std::wstring& caption = {},
                         wxWindow* parent = nullptr);
// A Yes/No question captioned "Confirmation"; true for Yes.
bool AskYesNo(const std::wstring& text, wxWindow* parent = nullptr);

// Replaces the boxes (tests); an empty function brings the real ones back. The answerer sees the
// text, the kind and the caption the box would have shown.
using MessageBoxAnswerer = std::function<BoxAnswer(const std::wstring&, BoxKind, const std::wstring&)>;
void SetMessageBoxAnswerer(MessageBoxAnswerer answerer);
