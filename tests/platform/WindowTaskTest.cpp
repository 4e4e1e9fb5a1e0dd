// A queued task's callable, kept inside the task or on the heap: it runs where the task was moved
// to, and it is destroyed exactly once, whether it ran or the task was dropped.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <utility>

#include "platform/WindowTask.h"

namespace {

// Counts its runs and, through the shared count's users, the copies of itself alive.
template <std::size_t kPadding>
struct Counted {
    std::shared_ptr<int> runs;
    std::array<char, kPadding> padding{};
    void operator()() const { ++*runs; }
};

template <typename Callable>
void RunsWhereMovedAndIsDestroyedOnce() {
    for (const bool run : {true, false}) {
        auto runs = std::make_shared<int>(0);
        {
            platform::WindowTask task(Callable{runs});
            platform::WindowTask moved(std::move(task));
            platform::WindowTask assigned;
            assigned = std::move(moved);
            EXPECT_FALSE(task);
            EXPECT_FALSE(moved);
            ASSERT_TRUE(assigned);
            if (run) assigned();
            EXPECT_EQ(runs.use_count(), 2);  // the one callable alive, wherever it went
        }
        EXPECT_EQ(*runs, run ? 1 : 0);
        EXPECT_EQ(runs.use_count(), 1);  // destroyed with the last task that held it
    }
}

TEST(WindowTask, RunsWhereMovedAndIsDestroyedOnceInsideAndOnTheHeap) {
    static_assert(sizeof(Counted<8>) <= platform::WindowTask::kInsideSize);
    static_assert(sizeof(Counted<256>) > platform::WindowTask::kInsideSize);
    RunsWhereMovedAndIsDestroyedOnce<Counted<8>>();
    RunsWhereMovedAndIsDestroyedOnce<Counted<256>>();
}

}  // namespace
