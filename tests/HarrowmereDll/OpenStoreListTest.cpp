#include <gtest/gtest.h>

#include <functional>

#include "HarrowmereDll/HarrowmereExports.h"
#include "HarrowmereDll/OpenStoreList.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::FixturePath;

// One call of a sequence and what must hold after it.
struct Step {
    std::function<void()> call;
    std::function<void()> check;
};

class OpenStoreListSequences : public ::testing::Test {
protected:
    void SetUp() override { CloseAllPSTFile(); }
    void TearDown() override { CloseAllPSTFile(); }
    testsupport::TempFolder m_work;
    const std::wstring a = testsupport::CopyFixture("hiraoka-simple.pst", m_work);
    const std::wstring b = testsupport::CopyFixture("hiraoka-threeItems.pst", m_work);
    const std::wstring missing = FixturePath("no-such-store.pst");

    std::size_t Registered() const { return OpenStoreList ? OpenStoreList->size() : 0; }
    void Run(const std::vector<Step>& steps) {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            steps[i].call();
            steps[i].check();
        }
    }
};

TEST_F(OpenStoreListSequences, CallSequences) {
    bool result = false;
    std::wstring extension = L"unchanged";
    const std::vector<std::vector<Step>> sequences = {
        // Closing before any open: no list, false.
        {{[&] { result = ClosePSTFile(a); },
          [&] {
              EXPECT_FALSE(result);
              EXPECT_FALSE(OpenStoreList);
          }}},
        // An unknown path closes nothing, answers true and leaves no current store.
        {{[&] { result = OpenPSTFile(a, m_work.Path(), 0); },
          [&] {
              EXPECT_TRUE(result);
              EXPECT_NE(CurrentStore, nullptr);
          }},
         {[&] { result = ClosePSTFile(b); },
          [&] {
              EXPECT_TRUE(result);
              EXPECT_EQ(CurrentStore, nullptr);
              EXPECT_EQ(Registered(), 1u);
          }},
         {[&] { SelectedPSTFile(a); }, [&] { EXPECT_NE(CurrentStore, nullptr); }}},
        // Blanks around a path still select it; a different letter case names another file.
        {{[&] {
              OpenPSTFile(a, m_work.Path(), 0);
              SelectedPSTFile(L"   " + a + L"\t");
          },
          [&] { EXPECT_NE(CurrentStore, nullptr); }},
         {[&] {
              std::wstring upper = a;
              for (auto& c : upper) c = static_cast<wchar_t>(towupper(c));
              SelectedPSTFile(upper);
          },
          [&] { EXPECT_EQ(CurrentStore, nullptr); }}},
        // The same path twice registers two stores; selecting and closing act on the first.
        {{[&] {
              OpenPSTFile(a, m_work.Path(), 0);
              result = OpenPSTFile(a, m_work.Path(), 0);
          },
          [&] {
              EXPECT_FALSE(result);
              EXPECT_EQ(Registered(), 2u);
              EXPECT_FALSE(GetPSTErrorMessage().empty());
          }},
         {[&] { SelectedPSTFile(a); }, [&] { EXPECT_EQ(GetPSTErrorMessage(), L""); }},
         {[&] {
              ClosePSTFile(a);
              SelectedPSTFile(a);
          },
          [&] {
              EXPECT_EQ(Registered(), 1u);
              EXPECT_FALSE(GetPSTErrorMessage().empty());
          }}},
        // Without a current store every export answers its no-store result.
        {{[&] {
              OpenPSTFile(a, m_work.Path(), 0);
              SelectedPSTFile(missing);
          },
          [&] {
              EXPECT_EQ(GetPSTItemTypeFlag(0, &extension), -1);
              EXPECT_EQ(extension, L"unchanged");
              EXPECT_EQ(GetPSTErrorMessage(), L"");
              EXPECT_EQ(GetAllPSTFolders(platform::WindowHandle::Null, platform::WindowHandle::Null),
                        nullptr);
              EXPECT_EQ(GetFileTypePstOstPub(), 0);
              EXPECT_EQ(DisplayPSTMessageInReportCtrl(77, 1, 2, 0), 77u);
              EXPECT_EQ(GetPSTTempFolderPath(), L"");
              EXPECT_EQ(GetPSTFolderName(platform::TreeItemHandle{5}), L"");
          }}},
        // The save-format table, and codes outside it.
        {{[&] { OpenPSTFile(a, m_work.Path(), 0); },
          [&] {
              const std::pair<const wchar_t*, int> expected[] = {
                  {L".msg", 9}, {L".msg", 3},  {L".eml", 1024}, {L".rtf", 1},
                  {L".cal", 8}, {L".vcal", 7}, {L".vcard", 6},  {L".html", 5}};
              for (int code = 0; code < 8; ++code) {
                  std::wstring ext;
                  EXPECT_EQ(GetPSTItemTypeFlag(code, &ext), expected[code].second);
                  EXPECT_EQ(ext, expected[code].first);
              }
              std::wstring ext = L"keep";
              EXPECT_EQ(GetPSTItemTypeFlag(8, &ext), 0);
              EXPECT_EQ(GetPSTItemTypeFlag(-1, &ext), 0);
              EXPECT_EQ(ext, L"keep");
          }}},
        // A failed open stays registered and current so that its reason can be read.
        {{[&] { result = OpenPSTFile(missing, m_work.Path(), 0); },
          [&] {
              EXPECT_FALSE(result);
              EXPECT_EQ(Registered(), 1u);
              EXPECT_EQ(GetPSTErrorMessage(), L"No such file or directory");
          }}},
        // Saving a snapshot of another store leaves the current store as it was.
        {{[&] {
              OpenPSTFile(a, m_work.Path(), 0);
              OpenPSTFile(b, m_work.Path(), 0);
          },
          [] {}},
         {[&] {
              CKRPstParcer* before = CurrentStore;
              SavePSTSnapIn(a, m_work.Path() + L"/s.qrsnp");
              EXPECT_EQ(CurrentStore, before);
          },
          [] {}},
         {[&] { SavePSTSnapIn(missing, m_work.Path() + L"/s.qrsnp"); },
          [&] { EXPECT_NE(CurrentStore, nullptr); }}},
        // The stop flag belongs to the current store; opening sets it to run.
        {{[&] { OpenPSTFile(a, m_work.Path(), 0); },
          [&] { EXPECT_EQ(CurrentStore->GetStopFlag(), STOP_FLAG_RUN); }},
         {[&] { SetPSTStopProcessFlag(STOP_FLAG_PAUSE); },
          [&] { EXPECT_EQ(CurrentStore->GetStopFlag(), STOP_FLAG_PAUSE); }},
         {[&] { SetPSTStopFlag(); }, [&] { EXPECT_EQ(CurrentStore->GetStopFlag(), STOP_FLAG_PAUSE); }}},
        // Deep mode is on only when the low byte of the flag is 1.
        {{[&] { OpenPSTFile(a, m_work.Path(), 0x101); }, [&] { EXPECT_TRUE(CurrentStore->IsDeep()); }},
         {[&] {
              CloseAllPSTFile();
              OpenPSTFile(a, m_work.Path(), 2);
          },
          [&] { EXPECT_FALSE(CurrentStore->IsDeep()); }},
         {[&] { CloseAllPSTFile(); },
          [&] {
              EXPECT_FALSE(OpenStoreList);
              EXPECT_EQ(CurrentStore, nullptr);
          }}},
    };
    for (std::size_t i = 0; i < sequences.size(); ++i) {
        SCOPED_TRACE("sequence " + std::to_string(i));
        Run(sequences[i]);
        CloseAllPSTFile();
    }
}

TEST_F(OpenStoreListSequences, StopFlagPauseHoldsAPollUntilReleased) {
    ASSERT_TRUE(OpenPSTFile(a, m_work.Path(), 0));
    CKRPstParcer* store = CurrentStore;
    SetPSTStopProcessFlag(STOP_FLAG_PAUSE);
    std::atomic<int> polled{-1};
    std::thread worker([&] { polled = store->ShouldStop() ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    EXPECT_EQ(polled.load(), -1);  // still waiting
    SetPSTStopProcessFlag(STOP_FLAG_RUN);
    worker.join();
    EXPECT_EQ(polled.load(), 0);
    SetPSTStopProcessFlag(7);
    EXPECT_TRUE(store->ShouldStop());
}

}  // namespace
