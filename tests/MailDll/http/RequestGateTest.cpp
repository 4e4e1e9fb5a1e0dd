// The request gate: the in-flight limit under many threads (seen by the scripted server), and the
// waits of throttled answers (recorded, never slept).
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>

#include "MailDll/live/HttpClient.h"
#include "MailDll/live/RequestGate.h"
#include "tests/support/FakeHttpServer.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Answers from a script in order (the last one repeats).
class ScriptedTransport : public live::HttpTransport {
public:
    explicit ScriptedTransport(std::deque<live::HttpResponse> answers) : m_answers(std::move(answers)) {}

    live::HttpResponse Send(const live::HttpRequest&) override {
        ++m_calls;
        live::HttpResponse answer = m_answers.front();
        if (m_answers.size() > 1) m_answers.pop_front();
        return answer;
    }

    int Calls() const { return m_calls; }

private:
    std::deque<live::HttpResponse> m_answers;
    int m_calls = 0;
};

live::HttpResponse Answer(int status, live::HttpHeaders headers = {}, std::string body = {}) {
    live::HttpResponse response;
    response.status = status;
    response.headers = std::move(headers);
    response.body = std::move(body);
    return response;
}

struct GateWithWaits {
    std::vector<milliseconds> waits;
    live::RequestGate gate{live::RequestGate::kDefaultInFlight,
                           [this](milliseconds wait) { waits.push_back(wait); }};
};

TEST(RequestGate, TwelveParallelRequestsNeverExceedFourInFlight) {
    testsupport::FakeHttpServer server;
    testsupport::FakeHttpAnswer held;
    held.hold = 20ms;
    server.Script("GET", "/item", {held});
    live::HttpClient client(live::HttpClientSettings{});
    live::RequestGate gate;
    live::HttpRequest request;
    request.url = server.BaseUrl() + "/item";
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < 12; ++i) {
        threads.emplace_back([&] {
            if (gate.Send(client, request).status == 200) ++ok;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(ok, 12);
    EXPECT_EQ(server.MaxInFlight(), 4);
}

TEST(RequestGate, ThrottledAnswersWaitAsAskedThenSucceed) {
    struct Case {
        const char* name;
        live::HttpResponse first;
        milliseconds wait;
    };
    const Case cases[] = {
        {"429 with seconds", Answer(429, {{"retry-after", "2"}}), 2s},
        {"503 without Retry-After", Answer(503), 1s},
        {"429 with unreadable value", Answer(429, {{"Retry-After", "soon"}}), 1s},
        {"429 with a past date", Answer(429, {{"Retry-After", "Sun, 06 Nov 1994 08:49:37 GMT"}}), 0s},
    };
    for (const auto& c : cases) {
        ScriptedTransport transport({c.first, Answer(200, {}, "done")});
        GateWithWaits g;
        const auto response = g.gate.Send(transport, live::HttpRequest{});
        EXPECT_EQ(response.status, 200) << c.name;
        EXPECT_EQ(response.body, "done") << c.name;
        EXPECT_EQ(g.waits, std::vector<milliseconds>{c.wait}) << c.name;
    }
}

TEST(RequestGate, FiveServiceUnavailableAnswersGiveTheFifthAfterFourGrowingWaits) {
    ScriptedTransport transport({Answer(503, {}, "1"), Answer(503, {}, "2"), Answer(503, {}, "3"),
                                 Answer(503, {}, "4"), Answer(503, {}, "5"), Answer(200)});
    GateWithWaits g;
    const auto response = g.gate.Send(transport, live::HttpRequest{});
    EXPECT_EQ(response.status, 503);
    EXPECT_EQ(response.body, "5");
    EXPECT_EQ(transport.Calls(), 5);
    EXPECT_EQ(g.waits, (std::vector<milliseconds>{1s, 2s, 4s, 8s}));
}

TEST(RequestGate, BackendThrottleSignalIsHonouredAndOtherAnswersPassThrough) {
    ScriptedTransport transport({Answer(500, {}, "busy"), Answer(500, {}, "broken")});
    GateWithWaits g;
    int reads = 0;
    const live::ThrottleReader busy = [&](const live::HttpResponse& r) -> std::optional<milliseconds> {
        ++reads;
        if (r.body == "busy") return 1500ms;
        return std::nullopt;
    };
    const auto response = g.gate.Send(transport, live::HttpRequest{}, busy);
    EXPECT_EQ(response.body, "broken");
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(g.waits, std::vector<milliseconds>{1500ms});

    // A 503 without Retry-After takes the back-end's wait before the growing one.
    ScriptedTransport unavailable({Answer(503, {}, "busy"), Answer(200)});
    GateWithWaits h;
    EXPECT_EQ(h.gate.Send(unavailable, live::HttpRequest{}, busy).status, 200);
    EXPECT_EQ(h.waits, std::vector<milliseconds>{1500ms});
}

TEST(RequestGate, RetryAfterValues) {
    // Sun, 06 Nov 1994 08:49:37 GMT
    const std::chrono::system_clock::time_point now =
        std::chrono::sys_days(std::chrono::year(1994) / 11 / 6) + 8h + 49min + 37s;
    struct Case {
        const char* value;
        std::optional<milliseconds> wait;
    };
    const Case cases[] = {
        {"120", 120s},
        {" 7 ", 7s},
        {"0", 0s},
        {"Sun, 06 Nov 1994 08:50:07 GMT", 30s},
        {"Sun, 06 Nov 1994 08:49:00 GMT", 0s},
        {"Sun, 06 Nov 1994 08:50:07 PST", std::nullopt},
        {"Sun, 31 Feb 1994 08:50:07 GMT", std::nullopt},
        {"-5", std::nullopt},
        {"1.5", std::nullopt},
        {"", std::nullopt},
        {"99999999999999999999999", 10min},
        {"Sun, 06 Nov 2994 08:49:37 GMT", 10min},
    };
    for (const auto& c : cases) EXPECT_EQ(live::RequestGate::RetryAfter(c.value, now), c.wait) << c.value;
}

TEST(RequestGate, SlotIsReleasedWhenTheTransportThrows) {
    struct Throwing : live::HttpTransport {
        live::HttpResponse Send(const live::HttpRequest&) override { throw std::runtime_error("down"); }
    } throwing;
    live::RequestGate gate(1);
    EXPECT_THROW(gate.Send(throwing, live::HttpRequest{}), std::runtime_error);
    ScriptedTransport transport({Answer(200)});
    EXPECT_EQ(gate.Send(transport, live::HttpRequest{}).status, 200);
}

}  // namespace
