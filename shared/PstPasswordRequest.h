// The question the mail library sends to the window its session was given as parent when a PST
// file it logs on to is protected by a password: the window asks the user and answers 1 with the
// password written into the request, or 0 when the user gave none (a gone or null window answers
// 0 too). Sent with lparam pointing at the request, which lives only during the send.
#pragma once

#include <cstddef>

#include "platform/Window.h"

inline constexpr platform::MessageId UM_PST_PASSWORD = platform::kFirstUserMessage + 340;

struct PstPasswordRequest {
    // Room for the answer, its ending zero included.
    static constexpr std::size_t kCapacity = 256;
    const wchar_t* path = nullptr;  // the PST file's path, zero-ended
    wchar_t password[kCapacity] = {};
};
