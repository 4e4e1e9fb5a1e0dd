// Runs the checks in order: the header first (a store whose header is unreadable is not opened),
// then the B-trees, the blocks they list, the allocation maps, the density list, the folders and
// the name-to-id map.
#include "bench/pstcheck/PstChecker.h"

#include <filesystem>
#include <fstream>

#include "bench/pstcheck/StoreImage.h"

namespace pstcheck {

namespace {
// Files larger than this are not loaded (the checker holds the whole file in memory).
constexpr std::uintmax_t kMaxFileSize = std::uintmax_t{4} << 30;

bool Load(const std::wstring& path, std::vector<std::uint8_t>& bytes) {
    std::error_code error;
    const std::filesystem::path file(path);
    const auto size = std::filesystem::file_size(file, error);
    if (error || size > kMaxFileSize) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    bytes.resize(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    return static_cast<std::uintmax_t>(in.gcount()) == size;
}
}  // namespace

Report CheckStore(const std::wstring& path) {
    Report report;
    StoreImage store;
    store.report = &report;
    if (!Load(path, store.bytes)) {
        report.findings.push_back({"file", "cannot be read"});
        return report;
    }
    CheckHeader(store);
    if (!report.opened) return report;
    CheckBTrees(store);
    CheckBlocks(store);
    CheckAllocation(store);
    CheckDensityList(store);
    CheckFolders(store);
    CheckNameMap(store);
    report.nodes = store.nbt.size();
    report.blocks = store.bbt.size();
    report.pages = store.pagesSeen.size();
    return report;
}

}  // namespace pstcheck
