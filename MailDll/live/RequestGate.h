// The requests of one mailbox: at most a few in flight at once, and throttled answers retried
// after the wait the server asks for (Retry-After in seconds or as a date on 429 and 503, or what
// a back-end reads from its own answers), else after a capped growing wait; at most five tries.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include "MailDll/live/HttpTransport.h"

namespace live {

using Sleeper = std::function<void(std::chrono::milliseconds)>;
// A back-end's own throttling signal in an answer (EWS's ErrorServerBusy with its back-off), or
// none.
using ThrottleReader = std::function<std::optional<std::chrono::milliseconds>(const HttpResponse&)>;

class RequestGate {
public:
    static constexpr int kDefaultInFlight = 4;
    static constexpr int kMaxTries = 5;

    // The sleeper defaults to sleeping on the calling thread; tests record the waits instead.
    explicit RequestGate(int maxInFlight = kDefaultInFlight, Sleeper sleeper = {});

    // Sends through the transport within the limit, retrying throttled answers; the last answer.
    HttpResponse Send(HttpTransport& transport, const HttpRequest& request,
                      const ThrottleReader& throttle = {});

    // The wait a Retry-After value asks for ("120" or an HTTP date); none when it can't be read.
    static std::optional<std::chrono::milliseconds> RetryAfter(const std::string& value,
                                                               std::chrono::system_clock::time_point now);

private:
    int m_maxInFlight;
    Sleeper m_sleeper;
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_inFlight = 0;
};

}  // namespace live
