// The writer slots of a live export and the item writer: which slot is handed out, what the waits
// give and leave alone, and a run of items through all thirty writers with the counts and outcomes
// the page is told.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <map>

#include "MailDll/objects/MailObjects.h"
#include "app/export/LiveItemWriter.h"
#include "app/export/RdoStoreHelper.h"
#include "app/export/WorkerSlotPool.h"
#include "platform/Text.h"

namespace {

using State = CWorkerSlot::State;

// Stands for a re-created message: it answers nothing, so an import of it fails.
class Unanswering final : public platform::Dispatch {
public:
    platform::Variant Invoke(std::uint32_t, platform::InvokeKind,
                             std::span<const platform::Variant>) override {
        throw platform::DispatchException(L"This message can't do that.");
    }
};

// A writer that runs until its gate opens (or the gate's promise is gone).
std::function<void(CWorkerSlot&)> BlockedWriter(std::promise<void>& gate) {
    return [opened = gate.get_future().share()](CWorkerSlot&) { opened.wait(); };
}

TEST(WorkerSlotPool, CountIsKeptBetweenOneAndThirty) {
    const std::pair<int, int> counts[] = {{-3, 1}, {0, 1}, {1, 1}, {30, 30}, {31, 30}};
    for (const auto& [asked, made] : counts) {
        CWorkerSlotPool pool(asked);
        EXPECT_EQ(pool.SlotCount(), made) << asked;
        EXPECT_EQ(pool.Slot(CWorkerSlotPool::kMaxSlots - 1).Index(), CWorkerSlotPool::kMaxSlots - 1);
    }
}

// With every writer running no slot is free; when writer k ends, slot k is the one handed out,
// clean but for its error text.
TEST(WorkerSlotPool, TheSlotOfTheWriterThatEndedIsHandedOut) {
    CWorkerSlotPool pool(CWorkerSlotPool::kMaxSlots + 1);
    // Declared after the pool, so the gates open (broken) before the pool waits for the writers.
    std::array<std::promise<void>, CWorkerSlotPool::kMaxSlots> gates;
    for (int index = 0; index < CWorkerSlotPool::kMaxSlots; ++index) {
        CWorkerSlot* slot = pool.WaitAnyFree(0);
        ASSERT_NE(slot, nullptr);
        ASSERT_EQ(slot->Index(), index);
        slot->message.AttachDispatch(std::make_shared<Unanswering>());
        slot->reportRow = index;
        slot->errorText = L"Writer " + std::to_wstring(index);
        ASSERT_TRUE(pool.StartWriter(slot, BlockedWriter(gates[static_cast<std::size_t>(index)])));
    }
    EXPECT_EQ(pool.WaitAnyFree(50), nullptr);

    const int ended = 17;
    const std::weak_ptr<platform::Dispatch> message = pool.Slot(ended).message.Object();
    gates[ended].set_value();
    CWorkerSlot* slot = pool.WaitAnyFree(5000);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->Index(), ended);
    EXPECT_EQ(slot->GetState(), State::Taken);
    EXPECT_TRUE(message.expired());
    EXPECT_EQ(slot->reportRow, -1);
    EXPECT_EQ(slot->errorText, L"Writer 17");
    EXPECT_EQ(pool.Slot(ended + 1).GetState(), State::Busy);
}

TEST(WorkerSlotPool, ATakenSlotThatNeverStartedIsHandedOutAgain) {
    CWorkerSlotPool pool(2);
    CWorkerSlot* taken = pool.WaitAnyFree(0);
    ASSERT_NE(taken, nullptr);
    taken->reportRow = 4;
    EXPECT_EQ(pool.WaitAnyFree(0), taken);
    EXPECT_EQ(taken->reportRow, -1);
}

TEST(WorkerSlotPool, AllFreeResetsEndedAndTakenSlots) {
    CWorkerSlotPool pool(3);
    // Declared after the pool, so the gate opens (broken) before the pool waits for the writer.
    std::promise<void> gate;
    EXPECT_EQ(pool.WaitAllFree(0), WaitResult::AllFree);
    CWorkerSlot* ended = pool.WaitAnyFree(0);
    ASSERT_NE(ended, nullptr);
    ended->message.AttachDispatch(std::make_shared<Unanswering>());
    ended->reportRow = 1;
    ended->skip = true;
    const std::weak_ptr<platform::Dispatch> message = ended->message.Object();
    ASSERT_TRUE(pool.StartWriter(ended, BlockedWriter(gate)));
    // The writer holds until the gate opens, so its slot is still busy here.
    CWorkerSlot* taken = pool.WaitAnyFree(0);
    ASSERT_NE(taken, nullptr);
    ASSERT_NE(taken, ended);
    gate.set_value();

    EXPECT_EQ(pool.WaitAllFree(5000), WaitResult::AllFree);
    for (CWorkerSlot* slot : {ended, taken}) {
        EXPECT_EQ(slot->GetState(), State::Free);
        EXPECT_EQ(slot->reportRow, -1);
        EXPECT_FALSE(slot->skip);
    }
    EXPECT_TRUE(message.expired());
}

// A running writer's slot is left alone by a wait that times out: its message stays.
TEST(WorkerSlotPool, AWaitForAllThatTimesOutLeavesTheRunningSlot) {
    CWorkerSlotPool pool(2);
    std::promise<void> gate;
    CWorkerSlot* slot = pool.WaitAnyFree(0);
    ASSERT_NE(slot, nullptr);
    slot->message.AttachDispatch(std::make_shared<Unanswering>());
    ASSERT_TRUE(pool.StartWriter(slot, BlockedWriter(gate)));
    EXPECT_EQ(pool.WaitAllFree(20), WaitResult::TimedOut);
    EXPECT_EQ(slot->GetState(), State::Busy);
    EXPECT_FALSE(slot->message.IsEmpty());
    gate.set_value();
    EXPECT_EQ(pool.WaitAllFree(5000), WaitResult::AllFree);
}

TEST(WorkerSlotPool, TheDestructorWaitsForRunningWriters) {
    std::atomic<bool> finished = false;
    {
        CWorkerSlotPool pool(1);
        ASSERT_TRUE(pool.StartWriter(pool.WaitAnyFree(0), [&](CWorkerSlot&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            finished = true;
        }));
    }
    EXPECT_TRUE(finished);
}

platform::DispatchPtr NewSession(const wchar_t*) {
    return mailobj::NewSessionObject(std::make_shared<mailobj::SessionState>());
}

// What becomes of item i of the run: filtered out, an empty message (a failed re-creation, with
// or without its own text), a message that can't be imported, or one that can.
struct RunItem {
    bool skip = false;
    bool empty = false;
    bool unanswering = false;
    std::wstring creationText;

    static RunItem Of(int item) {
        RunItem run;
        run.skip = item % 10 == 3;
        run.empty = item % 13 == 5;
        run.unanswering = !run.empty && item % 7 == 0;
        if (run.empty && item % 2 == 0) run.creationText = L"Creation failed.";
        return run;
    }
    LiveItemOutcome Expected() const {
        if (skip) return LiveItemOutcome::Filtered;
        return empty || unanswering ? LiveItemOutcome::Failed : LiveItemOutcome::Imported;
    }
    std::wstring ExpectedText() const {
        if (Expected() != LiveItemOutcome::Failed) return L"";
        if (empty) return creationText.empty() ? L"The message could not be re-created." : creationText;
        return L"This message can't do that.";
    }
};

// A hundred items through thirty writers into one folder: every count the page is told is
// consistent, and every item's outcome and text are its own.
TEST(LiveItemWriter, AHundredItemsThroughThirtyWriters) {
    platform::RegisterDispatchClass(L"Redemption.RDOSession", &NewSession);
    const auto session = std::make_shared<mailobj::SessionState>();
    const auto store = mailobj::AddMemoryStore(session, L"Target");
    CRdoFoldersDriver rootFolders(mailobj::NewFoldersObject(session, store->root));
    CRdoStoreHelper helper;
    ASSERT_TRUE(helper.OpenFolderPath(L"Inbox\\", L"", L"\\", rootFolders));

    constexpr int kItems = 100;
    LiveRunCounters counters;
    std::map<int, std::pair<LiveItemOutcome, std::wstring>> told;  // by report row; under the run's lock
    int inconsistent = 0;
    const LiveWriteSink sink = [&](LiveItemOutcome outcome, int row, int processed, int total,
                                   const std::wstring& text) {
        if (processed != total || processed != static_cast<int>(told.size()) + 1) ++inconsistent;
        told[row] = {outcome, text};
    };
    {
        CWorkerSlotPool pool(CWorkerSlotPool::kMaxSlots);
        for (int item = 0; item < kItems; ++item) {
            CWorkerSlot* slot = nullptr;
            for (int wait = 0; wait < 50 && slot == nullptr; ++wait) slot = pool.WaitAnyFree(200);
            ASSERT_NE(slot, nullptr);
            const RunItem run = RunItem::Of(item);
            slot->errorText = run.creationText;
            if (run.unanswering) {
                slot->message.AttachDispatch(std::make_shared<Unanswering>());
            } else if (!run.empty) {
                auto message = std::make_shared<mail::MailMessage>();
                message->properties.SetUnicode(mail::pid::kSubject, std::to_wstring(item));
                slot->message.AttachDispatch(mailobj::NewMessageObject(session, nullptr, message, false));
            }
            slot->targetHelper = &helper;
            slot->reportRow = item;
            slot->skip = run.skip;
            ASSERT_TRUE(pool.StartWriter(
                slot, [&](CWorkerSlot& started) { ExportLiveItemThreadProc(started, counters, sink); }));
        }
        ASSERT_EQ(pool.WaitAllFree(10000), WaitResult::AllFree);
    }

    EXPECT_EQ(inconsistent, 0);
    EXPECT_EQ(counters.processed, kItems);
    ASSERT_EQ(told.size(), static_cast<std::size_t>(kItems));
    int imported = 0;
    for (const auto& [row, outcome] : told) {
        const RunItem run = RunItem::Of(row);
        EXPECT_EQ(outcome.first, run.Expected()) << row;
        EXPECT_EQ(outcome.second, run.ExpectedText()) << row;
        if (outcome.first == LiveItemOutcome::Imported) ++imported;
    }
    EXPECT_EQ(store->root->folders.at(0)->items.size(), static_cast<std::size_t>(imported));
}

}  // namespace
