// Deterministic damage to a store image for the mutation sweep: bit flips, byte runs,
// truncations, zeroed pages, swapped pages, message nodes made to share one message's data, and
// heavy damage (several of these at once). The same image, number and seed always give the same
// mutation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sweep {

// Heavy stays last: it is made of the kinds before it.
enum class MutationKind { BitFlips, ByteRun, Truncation, ZeroedPage, SwappedPages, AliasedNodes, Heavy };
inline constexpr int kMutationKindCount = 7;

const char* MutationKindName(MutationKind kind);

struct Mutation {
    MutationKind kind = MutationKind::BitFlips;
    std::string description;  // what was changed, with offsets
};

// Mutates the image in place; mutation number n chooses the kind (n modulo the kind count) and,
// with the seed, every offset and value.
Mutation MutateStore(std::vector<std::uint8_t>& image, std::uint64_t n, std::uint64_t seed);

// The node ids of the message nodes in the node B-tree leaf pages of an image with 512-byte
// pages, in file order (none for other images).
std::vector<std::uint32_t> MessageNodes(const std::vector<std::uint8_t>& image);
// Points every message node of those leaf pages at the data block and the subnode tree of the
// message node `target`: every message then reads that one's properties and attachments. The
// number of entries changed.
std::size_t AliasMessageNodes(std::vector<std::uint8_t>& image, std::uint32_t target);

}  // namespace sweep
