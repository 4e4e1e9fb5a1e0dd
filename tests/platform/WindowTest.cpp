#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Window.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::WindowHandle;

TEST(Window, SendRunsOnTheWindowsThreadAndReturnsItsResult) {
    auto queue = std::make_shared<platform::MessageQueue>();
    std::thread::id ranOn;
    const WindowHandle window = platform::CreateWindowHandle(queue, [&](auto m, auto w, auto l) {
        ranOn = std::this_thread::get_id();
        return static_cast<platform::LResult>(m + w + static_cast<platform::WParam>(l));
    });
    std::atomic<platform::LResult> answer{0};
    std::thread sender([&] { answer = platform::SendWindowMessage(window, 1, 2, 3); });
    queue->PumpUntil([&] { return answer.load() != 0; });
    sender.join();
    EXPECT_EQ(answer.load(), 6);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    // On the window's own thread the send is a direct call.
    EXPECT_EQ(platform::SendWindowMessage(window, 10, 0, 0), 10);
    platform::DestroyWindowHandle(window);
}

// Pumping without a wait runs what is queued, one task a call in order, and answers false at once
// when nothing is.
TEST(Window, PumpingWithoutAWaitRunsWhatIsQueuedOnly) {
    platform::MessageQueue queue;
    EXPECT_FALSE(queue.PumpOne());
    std::vector<int> ran;
    ASSERT_TRUE(queue.Post([&] { ran.push_back(1); }));
    ASSERT_TRUE(queue.Post([&] { ran.push_back(2); }));
    EXPECT_TRUE(queue.PumpOne());
    EXPECT_EQ(ran, std::vector<int>{1});
    EXPECT_TRUE(queue.PumpOne());
    EXPECT_FALSE(queue.PumpOne());
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(Window, PostQueuesAndDeadHandlesAreSilent) {
    testsupport::RecordingWindow recorder(
        [](const testsupport::RecordedMessage& m) { return m.message == 7 ? 42 : 0; });
    EXPECT_TRUE(platform::PostWindowMessage(recorder.Handle(), 5, 1, 2));
    EXPECT_EQ(platform::SendWindowMessage(recorder.Handle(), 7, 0, 0), 42);  // after the post, in order
    const auto messages = recorder.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].message, 5u);
    EXPECT_EQ(messages[0].lparam, 2);

    EXPECT_EQ(platform::SendWindowMessage(WindowHandle::Null, 7, 0, 0), 0);
    EXPECT_FALSE(platform::PostWindowMessage(WindowHandle::Null, 7, 0, 0));
    auto queue = std::make_shared<platform::MessageQueue>();
    const WindowHandle gone = platform::CreateWindowHandle(queue, [](auto, auto, auto) { return 1; });
    platform::DestroyWindowHandle(gone);
    EXPECT_FALSE(platform::IsWindowHandle(gone));
    EXPECT_EQ(platform::SendWindowMessage(gone, 7, 0, 0), 0);
}

TEST(Window, SendWhoseProcedureFailsAnswersZeroAndTheThreadGoesOn) {
    auto thread = std::make_shared<platform::WorkerMessageThread>();
    const WindowHandle window = platform::CreateWindowHandle(thread, [](auto message, auto, auto) {
        if (message == 1) throw std::runtime_error("failed");
        return platform::LResult{5};
    });
    EXPECT_EQ(platform::SendWindowMessage(window, 1, 0, 0), 0);
    EXPECT_EQ(platform::SendWindowMessage(window, 2, 0, 0), 5);
    platform::DestroyWindowHandle(window);
}

TEST(Window, SendToAThreadThatDropsItsWorkAnswersZero) {
    auto queue = std::make_shared<platform::MessageQueue>();
    const WindowHandle window = platform::CreateWindowHandle(queue, [](auto, auto, auto) { return 1; });
    std::atomic<bool> done{false};
    std::atomic<platform::LResult> answer{-1};
    std::thread sender([&] {
        answer = platform::SendWindowMessage(window, 1, 0, 0);
        done = true;
    });
    while (!done) {
        queue->Close();  // drops the queued request, which breaks the sender's wait
        std::this_thread::yield();
    }
    sender.join();
    EXPECT_EQ(answer.load(), 0);
    platform::DestroyWindowHandle(window);
}

// A window thread that holds the one request posted to it until the test takes it (to drop it,
// as a queue that closes does, or to run it).
class HoldingThread : public platform::MessageThread {
public:
    bool IsCurrent() const override { return false; }
    bool Post(platform::WindowTask task) override {
        std::lock_guard guard(m_lock);
        m_task = std::move(task);
        m_changed.notify_all();
        return true;
    }
    // The request once it came (empty after 10 s without one).
    platform::WindowTask TakeWhenQueued() {
        std::unique_lock guard(m_lock);
        m_changed.wait_for(guard, std::chrono::seconds(10), [this] { return static_cast<bool>(m_task); });
        return std::exchange(m_task, platform::WindowTask());
    }
    bool DropWhenQueued() { return static_cast<bool>(TakeWhenQueued()); }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    platform::WindowTask m_task;
};

TEST(Window, SendWhoseQueuedRequestIsDroppedAnswersZero) {
    auto thread = std::make_shared<HoldingThread>();
    const WindowHandle window = platform::CreateWindowHandle(thread, [](auto, auto, auto) { return 1; });
    struct Outcome {
        std::atomic<bool> done{false};
        std::atomic<platform::LResult> answer{-1};
    };
    auto outcome = std::make_shared<Outcome>();
    std::thread sender([outcome, window] {
        outcome->answer = platform::SendWindowMessage(window, 1, 0, 0);
        outcome->done = true;
    });
    ASSERT_TRUE(thread->DropWhenQueued());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!outcome->done && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!outcome->done) {
        sender.detach();  // still waiting for an answer that can't come
        FAIL() << "the send still waits after its request was dropped";
    }
    sender.join();
    EXPECT_EQ(outcome->answer.load(), 0);
    platform::DestroyWindowHandle(window);
}

// The answer of a send whose request the window's thread handles as told: the request runs
// only for a window that still exists, and a request moved on answers once where it went, 0 when
// it did not run.
TEST(Window, AQueuedSendIsAnsweredByTheRequestThatRunsOrZero) {
    enum class Handling { DestroyWindowThenRun, MoveDropEmptyRunMoved, MoveDropBoth };
    struct Case {
        Handling handling;
        platform::LResult answer;
        int runs;
    };
    const Case cases[] = {{Handling::DestroyWindowThenRun, 0, 0},
                          {Handling::MoveDropEmptyRunMoved, 7, 1},
                          {Handling::MoveDropBoth, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.handling));
        auto thread = std::make_shared<HoldingThread>();
        auto runs = std::make_shared<std::atomic<int>>(0);
        const WindowHandle window = platform::CreateWindowHandle(thread, [runs](auto, auto, auto) {
            ++*runs;
            return platform::LResult{7};
        });
        auto answer = std::make_shared<std::atomic<platform::LResult>>(-1);
        std::thread sender([answer, window] { *answer = platform::SendWindowMessage(window, 1, 0, 0); });
        platform::WindowTask request = thread->TakeWhenQueued();
        ASSERT_TRUE(request);
        if (c.handling == Handling::DestroyWindowThenRun) {
            platform::DestroyWindowHandle(window);
            request();
        } else {
            platform::WindowTask moved = std::move(request);
            request.Reset();
            if (c.handling == Handling::MoveDropEmptyRunMoved) moved();
        }
        // Every way ends the send: a wait past 10 s is a sender left waiting.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (answer->load() == -1 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (answer->load() == -1) {
            sender.detach();
            FAIL() << "the send still waits";
        }
        sender.join();
        EXPECT_EQ(answer->load(), c.answer);
        EXPECT_EQ(runs->load(), c.runs);
        platform::DestroyWindowHandle(window);
    }
}

}  // namespace
