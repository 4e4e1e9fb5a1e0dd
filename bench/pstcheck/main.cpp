// pstcheck FILE: prints the structure checker's findings one per line; exits 0 when there are
// none, 1 when there are findings, 2 when the file cannot be read as a store.
#include <cstdio>
#include <filesystem>

#include "bench/pstcheck/PstChecker.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pstcheck FILE\n");
        return 2;
    }
    const auto report = pstcheck::CheckStore(std::filesystem::path(argv[1]).wstring());
    for (const auto& finding : report.findings)
        std::printf("%s: %s\n", finding.where.c_str(), finding.what.c_str());
    if (!report.opened) return 2;
    std::printf("%llu nodes, %llu blocks, %llu pages\n", static_cast<unsigned long long>(report.nodes),
                static_cast<unsigned long long>(report.blocks),
                static_cast<unsigned long long>(report.pages));
    return report.findings.empty() ? 0 : 1;
}
