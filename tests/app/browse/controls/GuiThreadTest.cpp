// The GUI thread's queue: what workers send and post to windows on the GUI thread runs there in
// the order it was made, in whatever event loop runs (a dialog's opened by a request too), the
// loop keeps getting its turn while a worker keeps sending, and Close answers a waiting sender.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/timer.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/browse/controls/GuiThread.h"
#include "tests/app/browse/GuiTestSupport.h"

namespace guitest {
namespace {

constexpr platform::MessageId kRecord = platform::kFirstUserMessage + 1;

TEST(GuiThread, SendsAndPostsFromAWorkerRunInTheirOrder) {
    std::vector<platform::WParam> seen;
    const auto record = [&](platform::MessageId, platform::WParam wparam, platform::LParam) {
        seen.push_back(wparam);
        return static_cast<platform::LResult>(wparam + 1);
    };
    // A GUI thread of its own, which a run that failed closes so that the worker's waiting send
    // is answered and the test ends rather than waits for ever.
    auto thread = std::make_shared<GuiMessageThread>();
    const platform::WindowHandle first = platform::CreateWindowHandle(thread, record);
    const platform::WindowHandle second = platform::CreateWindowHandle(thread, record);
    constexpr platform::WParam kRequests = 4000;
    std::atomic<bool> done{false};
    std::atomic<int> wrongAnswers{0};
    // Posts run between sends, and some go to the other window, in runs long and short.
    std::thread worker([&] {
        for (platform::WParam i = 0; i < kRequests; ++i) {
            const platform::WindowHandle window = i % 7 < 3 ? first : second;
            if (i % 3 == 0 || i % 11 == 0) {
                platform::PostWindowMessage(window, kRecord, i, 0);
            } else if (platform::SendWindowMessage(window, kRecord, i, 0) !=
                       static_cast<platform::LResult>(i + 1)) {
                ++wrongAnswers;
            }
        }
        done = true;
    });
    // A machine busy enough may take long, but a lost wake-up stops the requests for good: the
    // run fails when none has run for a while.
    auto progressed = std::chrono::steady_clock::now();
    std::size_t ran = 0;
    const auto stalled = [&] {
        const auto now = std::chrono::steady_clock::now();
        if (seen.size() != ran) {
            ran = seen.size();
            progressed = now;
        }
        return now - progressed > std::chrono::seconds(20);
    };
    PumpUntil([&] { return (done.load() && seen.size() == kRequests) || stalled(); },
              std::chrono::minutes(10));
    const bool finished = done.load() && seen.size() == kRequests;
    if (!finished) thread->Close();
    worker.join();
    platform::DestroyWindowHandle(first);
    platform::DestroyWindowHandle(second);
    // A wake-up event still queued for the thread runs before the thread goes.
    PumpFor(std::chrono::milliseconds(20));
    ASSERT_TRUE(finished) << seen.size() << " of " << kRequests << " requests ran";
    EXPECT_EQ(wrongAnswers.load(), 0);
    for (platform::WParam i = 0; i < kRequests; ++i) ASSERT_EQ(seen[i], i);
}

TEST(GuiThread, ADialogOpenedByARequestRunsTheRequestsAfterIt) {
    wxDialog dialog(nullptr, wxID_ANY, L"Request");
    bool endedByRequest = false;
    // Should the dialog's loop not run the later request, the dialog ends anyway and says so.
    wxTimer failsafe;
    failsafe.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (dialog.IsModal()) dialog.EndModal(wxID_CANCEL);
    });
    GuiWindowHandle window([&](platform::MessageId, platform::WParam wparam, platform::LParam) {
        if (wparam == 0) {
            failsafe.StartOnce(20000);
            dialog.ShowModal();
        } else if (dialog.IsModal()) {
            endedByRequest = true;
            dialog.EndModal(wxID_OK);
        }
        return platform::LResult{1};
    });
    std::atomic<bool> done{false};
    std::atomic<platform::LResult> answer{0};
    std::thread worker([&] {
        platform::PostWindowMessage(window.Handle(), kRecord, 0, 0);
        answer = platform::SendWindowMessage(window.Handle(), kRecord, 1, 0);
        done = true;
    });
    PumpUntil([&] { return done.load(); }, std::chrono::seconds(60));
    worker.join();
    failsafe.Stop();
    EXPECT_TRUE(endedByRequest);
    EXPECT_EQ(answer.load(), 1);
}

TEST(GuiThread, TimersRunWhileAWorkerKeepsSending) {
    std::atomic<bool> ticked{false};
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { ticked = true; });
    GuiWindowHandle window([](platform::MessageId, platform::WParam, platform::LParam) { return 1; });
    // Under a dialog's modal loop, as a listing runs under its progress dialog. The worker sends
    // without a pause until the timer has ticked; the bound only ends a run that failed.
    wxDialog waiting(nullptr, wxID_ANY, L"Sending");
    std::thread worker([&] {
        for (int i = 0; i < 5000000 && !ticked.load(); ++i)
            platform::SendWindowMessage(window.Handle(), kRecord, 0, 0);
        wxTheApp->CallAfter([&] { waiting.EndModal(wxID_OK); });
    });
    timer.StartOnce(20);
    waiting.ShowModal();
    worker.join();
    EXPECT_TRUE(ticked.load());
}

TEST(GuiThread, CloseAnswersAWaitingSenderZero) {
    // A GUI thread of its own, closed while a worker waits for its answer.
    auto thread = std::make_shared<GuiMessageThread>();
    const platform::WindowHandle window = platform::CreateWindowHandle(
        thread, [](platform::MessageId, platform::WParam, platform::LParam) { return platform::LResult{1}; });
    std::atomic<bool> done{false};
    std::atomic<platform::LResult> answer{-1};
    std::thread worker([&] {
        answer = platform::SendWindowMessage(window, kRecord, 0, 0);
        done = true;
    });
    // No event loop runs meanwhile: the request stays queued until Close drops it.
    while (!wxTheApp->HasPendingEvents() && !done.load()) std::this_thread::yield();
    thread->Close();
    // Close itself answers; should it not, the loop's wake-up would, so it does not run here
    // until the sender has had ample time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done.load() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool answeredByClose = done.load();
    PumpUntil([&] { return done.load(); });
    worker.join();
    EXPECT_TRUE(answeredByClose);
    EXPECT_EQ(answer.load(), 0);
    // Nor does it take new requests.
    std::thread late([&] { answer = platform::SendWindowMessage(window, kRecord, 0, 0); });
    late.join();
    EXPECT_EQ(answer.load(), 0);
    // The wake-up event queued for it finds nothing to run.
    PumpFor(std::chrono::milliseconds(20));
    platform::DestroyWindowHandle(window);
}

}  // namespace
}  // namespace guitest
