// A benchmark, run by hand (QUINTARO_BENCH_STORE names a store): the time from OK in the add
// dialog to a filled and painted folder tree, printed beside the time the store walker takes for the same
// store in the same run (QUINTARO_BENCH_WALKER names the walker program).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/browse/stores/DlgAddPstFile.h"
#include "platform/Text.h"
#include "tests/app/browse/BrowseFixture.h"

namespace guitest {
namespace {

class Bench : public BrowseTest {};

TEST_F(Bench, OkToFilledTree) {
    const char* store = std::getenv("QUINTARO_BENCH_STORE");
    const char* walker = std::getenv("QUINTARO_BENCH_WALKER");
    if (store == nullptr || walker == nullptr)
        GTEST_SKIP() << "QUINTARO_BENCH_STORE or QUINTARO_BENCH_WALKER not set";
    StartProgram();
    for (int run = 0; run < 3; ++run) {
        std::chrono::steady_clock::time_point ok;
        m_script.When<CDlgAddPstFile>([&](CDlgAddPstFile& dialog) {
            dialog.m_storePath = platform::WideFromUtf8(store);
            dialog.m_tempFolder = m_temp.Path();
            dialog.ShowFields();
            ok = std::chrono::steady_clock::now();
            ClickButton(&dialog, wxID_OK);
        });
        Frame().OnAddPstFile();
        Tree().Refresh();
        Tree().Update();
        const double tree = std::chrono::duration<double>(std::chrono::steady_clock::now() - ok).count();
        Frame().CloseStoreNode(Tree().TopLevelNodes().front());
        const auto walkStart = std::chrono::steady_clock::now();
        const std::string command = std::string("'") + walker + "' '" + store + "' > /dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0);
        const double walk =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - walkStart).count();
        std::printf("OK to filled, painted tree %.3f s, store walker %.3f s (ratio %.2f)\n", tree, walk,
                    tree / walk);
    }
}

}  // namespace
}  // namespace guitest
