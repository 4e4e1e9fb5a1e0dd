// The gate of one mailbox's requests: a counted slot per request in flight (waiters block on a
// condition variable), and the retry loop for throttled answers. The slot is given back before
// any wait, so a throttled request never keeps another one out.
#include "MailDll/live/RequestGate.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <thread>

namespace live {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr milliseconds kFirstBackoff = seconds(1);
constexpr milliseconds kMaxBackoff = seconds(30);
// A server's Retry-After beyond this is read as this, so a hostile or broken answer can't park a
// writer thread for days.
constexpr milliseconds kMaxServerWait = std::chrono::minutes(10);

// Holds one of the gate's slots for the life of one exchange, exceptions included.
class Slot {
public:
    Slot(std::mutex& lock, std::condition_variable& changed, int& inFlight, int limit)
        : m_lock(lock), m_changed(changed), m_inFlight(inFlight) {
        std::unique_lock guard(m_lock);
        m_changed.wait(guard, [&] { return m_inFlight < limit; });
        ++m_inFlight;
    }
    ~Slot() {
        {
            std::lock_guard guard(m_lock);
            --m_inFlight;
        }
        m_changed.notify_one();
    }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

private:
    std::mutex& m_lock;
    std::condition_variable& m_changed;
    int& m_inFlight;
};

// 1 s, 2 s, 4 s ... after the first, second, third ... throttled answer, never above 30 s.
milliseconds Backoff(int tries) {
    milliseconds wait = kFirstBackoff;
    for (int i = 1; i < tries && wait < kMaxBackoff; ++i) wait *= 2;
    return std::min(wait, kMaxBackoff);
}

std::string Trimmed(const std::string& text) {
    auto first = std::find_if_not(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
    auto last = std::find_if_not(text.rbegin(), text.rend(), [](unsigned char c) { return std::isspace(c); });
    if (first == text.end()) return {};
    return std::string(first, last.base());
}

std::optional<milliseconds> DelaySeconds(const std::string& digits) {
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    // More digits than a day's worth of seconds has are capped below anyway.
    if (digits.size() > 9) return kMaxServerWait;
    return milliseconds(seconds(std::stol(digits)));
}

int MonthNumber(const char* name) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i) {
        if (std::string_view(name) == kMonths[i]) return i + 1;
    }
    return 0;
}

// "Sun, 06 Nov 1994 08:49:37 GMT" (the date form HTTP sends).
std::optional<std::chrono::sys_seconds> FixDate(const std::string& text) {
    char weekday[4] = {}, month[4] = {}, zone[4] = {};
    int day = 0, year = 0, hour = 0, minute = 0, second = 0, used = 0;
    if (std::sscanf(text.c_str(), "%3[A-Za-z], %2d %3[A-Za-z] %4d %2d:%2d:%2d %3[A-Z]%n", weekday, &day,
                    month, &year, &hour, &minute, &second, zone, &used) != 8 ||
        static_cast<std::size_t>(used) != text.size() || std::string_view(zone) != "GMT")
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(MonthNumber(month)),
                                           std::chrono::day(day)};
    if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    return std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
           seconds(second);
}

// The wait before the next try, or none when the answer is not throttled: for 429 and 503 the
// server's Retry-After, else the back-end's own signal, else the growing wait; for other answers
// only the back-end's signal.
std::optional<milliseconds> ThrottleWait(const HttpResponse& response, const ThrottleReader& throttle,
                                         int tries) {
    const bool throttled = response.status == 429 || response.status == 503;
    if (throttled) {
        if (auto wait =
                RequestGate::RetryAfter(response.Header("Retry-After"), std::chrono::system_clock::now()))
            return wait;
    }
    if (throttle) {
        if (auto wait = throttle(response)) return std::clamp(*wait, milliseconds(0), kMaxServerWait);
    }
    if (throttled) return Backoff(tries);
    return std::nullopt;
}

}  // namespace

RequestGate::RequestGate(int maxInFlight, Sleeper sleeper)
    : m_maxInFlight(std::max(1, maxInFlight)), m_sleeper(std::move(sleeper)) {
    if (!m_sleeper) m_sleeper = [](milliseconds wait) { std::this_thread::sleep_for(wait); };
}

std::optional<milliseconds> RequestGate::RetryAfter(const std::string& value,
                                                    std::chrono::system_clock::time_point now) {
    const std::string text = Trimmed(value);
    if (auto delay = DelaySeconds(text)) return std::min(*delay, kMaxServerWait);
    auto when = FixDate(text);
    if (!when) return std::nullopt;
    // In whole seconds: a date centuries ahead would overflow the clock's own finer unit.
    const seconds delay = *when - std::chrono::floor<seconds>(now);
    return milliseconds(std::clamp(delay, seconds(0), std::chrono::duration_cast<seconds>(kMaxServerWait)));
}

HttpResponse RequestGate::Send(HttpTransport& transport, const HttpRequest& request,
                               const ThrottleReader& throttle) {
    for (int tries = 1;; ++tries) {
        HttpResponse response;
        {
            Slot slot(m_lock, m_changed, m_inFlight, m_maxInFlight);
            response = transport.Send(request);
        }
        if (tries >= kMaxTries) return response;
        const auto wait = ThrottleWait(response, throttle, tries);
        if (!wait) return response;
        m_sleeper(*wait);
    }
}

}  // namespace live
