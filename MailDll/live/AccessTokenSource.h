// Where a back-end that signs its requests with a Bearer token gets the token: the current one,
// and a new one after the server refused the current one (401).
#pragma once

#include <string>

namespace live {

class AccessTokenSource {
public:
    virtual ~AccessTokenSource() = default;
    // The token to send now. DispatchException when there is none (sign-in needed, or refused).
    virtual std::string AccessToken() = 0;
    // A fresh token after the server refused `refused`; DispatchException when none can be had.
    // Several threads may ask at once: one refresh serves them all.
    virtual std::string Refresh(const std::string& refused) = 0;
};

}  // namespace live
