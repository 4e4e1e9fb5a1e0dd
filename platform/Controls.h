// The progress-bar and static-text operations that the parser library drives on the caller's
// controls. Each is a message sent to the control's window handle, so it runs on the control's
// own thread and answers synchronously; a null or dead handle does nothing and answers 0.
#pragma once

#include <string>

#include "platform/Window.h"

namespace platform {

// Messages a progress-bar or static-text window answers (numbers as the classic controls use).
inline constexpr MessageId kSetTextMessage = 0x000C;                        // lparam: const wchar_t*
inline constexpr MessageId kProgressSetPosMessage = kFirstUserMessage + 2;  // wparam: new position
inline constexpr MessageId kProgressGetPosMessage = kFirstUserMessage + 8;  // answers the position

inline void SetStatusText(WindowHandle control, const std::wstring& text) {
    SendWindowMessage(control, kSetTextMessage, 0, reinterpret_cast<LParam>(text.c_str()));
}

inline int GetProgressPosition(WindowHandle control) {
    return static_cast<int>(SendWindowMessage(control, kProgressGetPosMessage, 0, 0));
}

inline void SetProgressPosition(WindowHandle control, int position) {
    SendWindowMessage(control, kProgressSetPosMessage, static_cast<WParam>(position), 0);
}

}  // namespace platform
