// Benchmarks of the item list, run by hand (QUINTARO_BENCH_ITEMS=1): a synthetic folder of
// 250,000 rows sent to the list's window handle from a worker thread, as the library sends them,
// with the memory the rows take, the longest time the window's event loop waited meanwhile and
// when the first screen of rows was painted (QUINTARO_BENCH_ROWS sends that many rows instead,
// for a profile); and the largest folder of a store (QUINTARO_BENCH_STORE) listed through the
// real progress dialog beside the library's own listing of the same folder without a window, with
// the time from the click to its first screen painted, then scrolled page by page.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/timer.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "app/browse/items/ItemList.h"
#include "app/browse/items/ItemView.h"
#include "app/model/ParserLibrary.h"
#include "platform/Text.h"
#include "shared/CSCPropertySet.h"
#include "shared/ParserProtocol.h"
#include "tests/app/browse/BrowseFixture.h"
#include "tests/support/RecordingWindow.h"

namespace guitest {
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Resident memory of the process in MB.
double ResidentMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The longest wait of the event loop between timer ticks while it runs.
class LoopLatency : public wxTimer {
public:
    LoopLatency() { Start(5); }
    void Notify() override {
        const auto now = Clock::now();
        if (m_last != Clock::time_point())
            m_longest = std::max(m_longest, std::chrono::duration<double>(now - m_last).count());
        m_last = now;
    }
    double Longest() const { return m_longest; }

private:
    Clock::time_point m_last;
    double m_longest = 0;
};

// The time from Start to the first paint of the list that shows a screen of rows (all of them
// when fewer are coming).
class FirstScreenPaint {
public:
    FirstScreenPaint(CSCItemList& list, int comingRows) : m_list(list) {
        const int screen = list.GetGridWindow()->GetClientSize().y / std::max(1, list.GetDefaultRowSize());
        m_rows = std::max(1, std::min(screen, comingRows));
        list.GetGridWindow()->Bind(wxEVT_PAINT, &FirstScreenPaint::OnPaint, this);
    }
    ~FirstScreenPaint() { m_list.GetGridWindow()->Unbind(wxEVT_PAINT, &FirstScreenPaint::OnPaint, this); }
    void Start() {
        m_start = Clock::now();
        m_painted = Clock::time_point();
    }
    // In ms; -1 when no such paint came.
    double Milliseconds() const {
        if (m_painted == Clock::time_point()) return -1;
        return std::chrono::duration<double, std::milli>(m_painted - m_start).count();
    }

private:
    void OnPaint(wxPaintEvent& event) {
        event.Skip();
        if (m_painted == Clock::time_point() && m_list.RowCount() >= m_rows) m_painted = Clock::now();
    }
    CSCItemList& m_list;
    int m_rows = 1;
    Clock::time_point m_start;
    Clock::time_point m_painted;
};

class ItemListBench : public BrowseTest {};

TEST_F(ItemListBench, SyntheticFolderOf250000Rows) {
    if (std::getenv("QUINTARO_BENCH_ITEMS") == nullptr) GTEST_SKIP() << "QUINTARO_BENCH_ITEMS not set";
    StartProgram();
    CSCItemList& list = *Frame().ItemView()->List();
    const platform::WindowHandle handle = list.Handle();
    const char* rowsText = std::getenv("QUINTARO_BENCH_ROWS");
    const int rows = rowsText != nullptr ? std::max(1, std::atoi(rowsText)) : 250000;
    const double before = ResidentMb();
    LoopLatency latency;
    FirstScreenPaint firstScreen(list, rows);
    // The rows arrive while a modal dialog's event loop runs, as they do under the progress
    // dialog.
    wxDialog waiting(&Frame(), wxID_ANY, L"Listing");
    const auto start = Clock::now();
    firstScreen.Start();
    std::thread feeder([&] {
        CSCPropertySet row;
        for (int i = 0; i < rows; ++i) {
            row.Clear();
            row.SetStringProperty(0x0037, L"Quarterly report number " + std::to_wstring(i) + L" for review");
            row.SetStringProperty(0x0C1A, L"Sender Person " + std::to_wstring(i % 977));
            row.SetStringProperty(0x0C1F, L"sender" + std::to_wstring(i % 977) + L"@example.com");
            row.SetStringProperty(0x001A, L"IPM.Note");
            row.m_nodeId = static_cast<std::uint32_t>(0x200024 + 32 * i);
            row.m_dataBlockId = 4 + 4ULL * static_cast<std::uint64_t>(i);
            row.m_recovered = i % 10 == 0;
            platform::SendWindowMessage(handle, UM_PST_ITEM, PST_ITEM_RECORD,
                                        reinterpret_cast<platform::LParam>(&row));
        }
        wxTheApp->CallAfter([&] { waiting.EndModal(wxID_OK); });
    });
    waiting.ShowModal();
    feeder.join();
    list.ShowPendingRows();
    const double listed = Seconds(start);
    const double after = ResidentMb();
    ASSERT_EQ(list.RowCount(), rows);

    const auto sortStart = Clock::now();
    list.SortByColumn(4, true);
    const double sorted = Seconds(sortStart);
    std::printf(
        "%d rows: %.2f s (%.1f us a row), event loop waited at most %.0f ms; "
        "memory +%.0f MB (%.0f bytes a row); first screen painted after %.0f ms; sort by subject %.2f s\n",
        rows, listed, listed * 1e6 / rows, latency.Longest() * 1000, after - before,
        (after - before) * 1024 * 1024 / rows, firstScreen.Milliseconds(), sorted);
    list.RemoveAllRows();
}

TEST_F(ItemListBench, LargestFolderOfAStore) {
    const char* storeName = std::getenv("QUINTARO_BENCH_STORE");
    if (std::getenv("QUINTARO_BENCH_ITEMS") == nullptr || storeName == nullptr)
        GTEST_SKIP() << "QUINTARO_BENCH_ITEMS or QUINTARO_BENCH_STORE not set";
    const std::wstring store = platform::WideFromUtf8(storeName);
    StartProgram();
    AddStore(store);
    // The folder with the most rows, by the library's listing without a window.
    CParserLibrary* parser = Frame().Parser();
    wxTreeItemId largest;
    std::size_t most = 0;
    double plainListing = 0;
    std::vector<wxTreeItemId> pending = {Tree().TopLevelNodes()[0]};
    while (!pending.empty()) {
        const wxTreeItemId node = pending.back();
        pending.pop_back();
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = Tree().GetFirstChild(node, cookie); child.IsOk();
             child = Tree().GetNextChild(node, cookie))
            pending.push_back(child);
        std::size_t rows = 0;
        testsupport::RecordingWindow items(
            [&](const testsupport::RecordedMessage& message) -> platform::LResult {
                rows += message.message == UM_PST_ITEM && message.wparam == PST_ITEM_RECORD;
                return 0;
            });
        testsupport::RecordingWindow progress;
        Frame().GetParserForTreeItem(node);
        parser->SetPSTParentGUI(items.Handle(), progress.Handle());
        const auto start = Clock::now();
        parser->GetAllPSTItemFromFolder(Tree().HandleOf(node));
        const double took = Seconds(start);
        if (rows > most) {
            most = rows;
            largest = node;
            plainListing = took;
        }
    }
    ASSERT_TRUE(largest.IsOk());
    CSCItemList& list = *Frame().ItemView()->List();
    FirstScreenPaint firstScreen(list, static_cast<int>(most));
    const auto start = Clock::now();
    firstScreen.Start();
    Frame().LoadItemList(largest, Tree().TextOf(largest));
    const double listed = Seconds(start);
    // The last rows' paint, should the listing have ended before the first screen was painted.
    list.Update();
    EXPECT_EQ(static_cast<std::size_t>(list.RowCount()), most);

    const auto scrollStart = Clock::now();
    int pages = 0;
    for (int row = 0; row < list.RowCount(); row += 30, ++pages) {
        list.MakeCellVisible(row, 4);
        list.Update();
    }
    const double scrolled = Seconds(scrollStart);
    std::printf(
        "largest folder %zu rows: listed into the window %.3f s, library alone %.3f s (ratio %.2f); "
        "first screen painted %.0f ms after the click; %d page scrolls %.3f s (%.2f ms a page)\n",
        most, listed, plainListing, listed / plainListing, firstScreen.Milliseconds(), pages, scrolled,
        scrolled * 1000 / pages);
}

}  // namespace
}  // namespace guitest
