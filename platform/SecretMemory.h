// Overwriting memory that held a secret (a password) once it is no longer needed, in a way the
// compiler does not drop as a dead store.
#pragma once

#include <string.h>

#include <cstddef>
#include <string>

namespace platform {

inline void WipeMemory(void* memory, std::size_t bytes) {
    if (memory != nullptr && bytes > 0) ::explicit_bzero(memory, bytes);
}

// Overwrites the text's characters, then empties it.
inline void WipeText(std::wstring& text) {
    WipeMemory(text.data(), text.size() * sizeof(wchar_t));
    text.clear();
}

}  // namespace platform
