// Writes the code-page test store (see CodePageStore.h) at a path, for looking at it in the main
// program or in other readers: make_code_page_store PATH 932|1251
#include <cstdio>
#include <cstdlib>

#include "platform/Text.h"
#include "tests/support/CodePageStore.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_code_page_store PATH 932|1251\n");
        return 2;
    }
    testsupport::CodePageStore written;
    std::string error;
    if (!testsupport::MakeCodePageStore(platform::WideFromUtf8(argv[1]), std::atoi(argv[2]), written,
                                        error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
