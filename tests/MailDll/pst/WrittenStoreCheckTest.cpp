// Stores written by the node database writer, checked by our own structure checker: the header,
// pages, blocks, trees and allocation maps of every written store are sound. (The stores hold
// raw nodes, no folders, so only the checks below the folder level apply.)
#include <gtest/gtest.h>

#include "MailDll/pst/NdbWriter.h"
#include "bench/pstcheck/PstChecker.h"
#include "platform/Text.h"
#include "tests/support/TestSupport.h"

namespace {

pst::NodeData Blocks(std::size_t size, std::uint8_t seed) {
    pst::NodeData data;
    for (std::size_t at = 0; at < size; at += pst::kMaxBlockData) {
        std::vector<std::uint8_t> block(std::min(pst::kMaxBlockData, size - at));
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(seed + i * 7);
        data.blocks.push_back(std::move(block));
    }
    return data;
}

std::vector<pst::NodeContent> Nodes() {
    std::vector<pst::NodeContent> nodes;
    nodes.push_back({0x24, 0, Blocks(40, 1), {}});
    nodes.push_back({0x44, 0, Blocks(100 * 1024, 2), {}});
    std::vector<pst::SubnodeContent> subnodes;
    for (std::uint32_t i = 1; i <= 400; ++i) subnodes.push_back({0x8000 + 32 * i + 1, Blocks(20, 3), {}});
    nodes.push_back({0x64, 0, Blocks(300, 4), std::move(subnodes)});
    for (std::uint32_t i = 0; i < 1500; ++i)
        nodes.push_back({0x10000 + 32 * i + 4, 0x122, Blocks(64, 5), {}});
    return nodes;
}

// The folder-level findings a store without a message store, root folder or name map gives.
bool IsAboutMissingFolders(const pstcheck::Finding& finding) {
    const auto has = [](const std::string& text, const char* part) {
        return text.find(part) != std::string::npos;
    };
    return (has(finding.what, "node 0x122 is missing") || has(finding.what, "node 0x21 is missing") ||
            has(finding.where, "name-to-id map")) &&
           has(finding.what, "is missing");
}

TEST(WrittenStoreCheck, NewStoresPassTheStructureChecks) {
    for (const pst::StoreKind kind : {pst::StoreKind::Unicode, pst::StoreKind::Ansi}) {
        for (const pst::BlockEncoding encoding : {pst::BlockEncoding::None, pst::BlockEncoding::Permute}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + "/" +
                         std::to_string(static_cast<int>(encoding)));
            testsupport::TempFolder folder;
            const std::wstring path = folder.Path() + L"/written.pst";
            std::string error;
            ASSERT_TRUE(pst::WriteNewStore(path, Nodes(), {kind, encoding}, error)) << error;
            const pstcheck::Report report = pstcheck::CheckStore(path);
            ASSERT_TRUE(report.opened);
            EXPECT_GT(report.blocks, 1500u);
            for (const pstcheck::Finding& finding : report.findings) {
                if (IsAboutMissingFolders(finding)) continue;
                ADD_FAILURE() << finding.where << ": " << finding.what;
            }
        }
    }
}

// Stores past the 128 allocation map ranges the header's free maps cover (over 40 MB) get FMap
// pages; the checker holds them to their places and contents.
TEST(WrittenStoreCheck, StoresPastTheHeaderFreeMapsPassTheStructureChecks) {
    std::vector<pst::NodeContent> nodes;
    for (std::uint32_t i = 0; i < 5; ++i)
        nodes.push_back(
            {0x24 + 32 * i, 0, Blocks(1000 * pst::kMaxBlockData, static_cast<std::uint8_t>(i)), {}});
    for (const pst::StoreKind kind : {pst::StoreKind::Unicode, pst::StoreKind::Ansi}) {
        SCOPED_TRACE(static_cast<int>(kind));
        testsupport::TempFolder folder;
        const std::wstring path = folder.Path() + L"/large.pst";
        std::string error;
        ASSERT_TRUE(pst::WriteNewStore(path, nodes, {kind, pst::BlockEncoding::Permute}, error)) << error;
        const auto bytes = testsupport::ReadFileBytes(path);
        ASSERT_GT(bytes.size(), 40u << 20);
        const std::size_t fmap = 0x4400 + 128 * 253952 + 1024,
                          trailer = kind == pst::StoreKind::Ansi ? 500 : 496;
        EXPECT_EQ(bytes.at(fmap + trailer), 0x82) << "no FMap page in the range of AMap 128";
        const pstcheck::Report report = pstcheck::CheckStore(path);
        ASSERT_TRUE(report.opened);
        for (const pstcheck::Finding& finding : report.findings) {
            if (IsAboutMissingFolders(finding)) continue;
            ADD_FAILURE() << finding.where << ": " << finding.what;
        }
    }
}

}  // namespace
