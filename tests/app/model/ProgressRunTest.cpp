// The progress dialogs' stop value, Cancel question and item bar.
#include <gtest/gtest.h>

#include <vector>

#include "app/model/ProgressRun.h"
#include "shared/ParserProtocol.h"

namespace {

// The callback records the values in the order they are handed on, so the last check covers the
// whole sequence and not just the final state. A No hands on run again. After a Yes, WorkerEnded
// still puts run in place of stop.
TEST(ProgressRun, PausesWhileAskingAndStopsOrRunsOnTheAnswer) {
    std::vector<int> handedOn;
    ProgressRun run([&](int value) { handedOn.push_back(value); });
    run.Start();
    run.AskToStop();
    EXPECT_EQ(run.Value(), STOP_FLAG_PAUSE);
    run.Answer(false);
    EXPECT_EQ(run.Value(), STOP_FLAG_RUN);
    run.AskToStop();
    run.Answer(true);
    EXPECT_EQ(run.Value(), STOP_FLAG_STOP);
    run.WorkerEnded();
    EXPECT_EQ(handedOn, (std::vector<int>{STOP_FLAG_RUN, STOP_FLAG_PAUSE, STOP_FLAG_RUN, STOP_FLAG_PAUSE,
                                          STOP_FLAG_STOP, STOP_FLAG_RUN}));
}

// The worker ends while the question is open: a Yes that comes afterwards must not leave the
// store stopped for its next call.
TEST(ProgressRun, AYesAfterTheWorkerEndedLeavesTheStoreRunning) {
    std::vector<int> handedOn;
    ProgressRun run([&](int value) { handedOn.push_back(value); });
    run.Start();
    run.AskToStop();
    run.WorkerEnded();
    run.Answer(true);
    EXPECT_EQ(run.Value(), STOP_FLAG_RUN);
    EXPECT_EQ(handedOn.back(), STOP_FLAG_RUN);
    // With no worker left, a new question must not pause the store, since nothing would be there
    // to resume it.
    run.AskToStop();
    EXPECT_EQ(run.Value(), STOP_FLAG_RUN);
}

// Case and outer blanks of the label do not matter, but the whole word must match: "  SKIP " asks
// about skipping, "Skip it" about stopping.
TEST(ProgressRun, TheQuestionFollowsTheButton) {
    EXPECT_EQ(StopQuestion(L"Cancel"), L"Do you want to stop process?");
    EXPECT_EQ(StopQuestion(L"  SKIP "), L"Do you want to skip process?");
    EXPECT_EQ(StopQuestion(L"Skip it"), L"Do you want to stop process?");
}

TEST(ProgressRun, TheItemBarFollowsTheCountThenSteps) {
    struct Case {
        int count, total, current, position;
    };
    // Up to the total the bar shows the percentage rounded down, with a full count at 97. Past the
    // total, or with a total of zero, it moves on by 5 from the current position and starts again
    // at 5 after 95: 90 gives 95, 95 gives 5.
    const Case cases[] = {
        {100, 200, 0, 50}, {200, 200, 50, 97}, {1, 3, 0, 33},  {201, 200, 97, 5},         {202, 200, 5, 10},
        {1, 0, 0, 5},      {2, 0, 95, 5},      {3, 0, 90, 95}, {2147483, 2147483, 0, 97},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ItemProgressPosition(c.count, c.total, c.current), c.position)
            << c.count << "/" << c.total << " from " << c.current;
}

}  // namespace
