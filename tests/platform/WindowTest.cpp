#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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

}  // namespace
