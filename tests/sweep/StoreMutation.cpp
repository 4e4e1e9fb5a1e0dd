// The mutation sweep's damage: a small splitmix64 generator seeded by (seed, mutation number)
// chooses offsets and values, so every mutation can be made again from its number alone. Pages
// are the 512-byte pages of the small stores. Half of the damage is aimed where it hurts most:
// the header and the pages whose trailer marks them as B-tree or allocation map pages.
#include "tests/sweep/StoreMutation.h"

#include <algorithm>
#include <cstdio>

namespace sweep {

namespace {

constexpr std::size_t kPageSize = 512;

class Random {
public:
    explicit Random(std::uint64_t state) : m_state(state) {}
    std::uint64_t Next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A number in [0, bound); 0 for bound 0.
    std::size_t Below(std::size_t bound) { return bound == 0 ? 0 : static_cast<std::size_t>(Next() % bound); }

private:
    std::uint64_t m_state;
};

// Pages whose trailer (at 496 in Unicode pages, 500 in ANSI pages) carries a page type of 0x80 to
// 0x84 twice: the B-tree and map pages.
std::vector<std::size_t> StructurePages(const std::vector<std::uint8_t>& image) {
    std::vector<std::size_t> pages;
    for (std::size_t page = 1; (page + 1) * kPageSize <= image.size(); ++page) {
        for (std::size_t trailer : {496u, 500u}) {
            const std::uint8_t type = image[page * kPageSize + trailer];
            if (type >= 0x80 && type <= 0x84 && image[page * kPageSize + trailer + 1] == type) {
                pages.push_back(page);
                break;
            }
        }
    }
    return pages;
}

// An offset for damage: a quarter in the header, a quarter in a structure page, the rest anywhere.
std::size_t TargetOffset(const std::vector<std::uint8_t>& image, Random& random) {
    if (image.empty()) return 0;
    const std::size_t where = random.Below(4);
    if (where == 0) return random.Below(std::min<std::size_t>(image.size(), 1024));
    if (where == 1) {
        const auto pages = StructurePages(image);
        if (!pages.empty()) {
            const std::size_t at = pages[random.Below(pages.size())] * kPageSize + random.Below(kPageSize);
            return std::min(at, image.size() - 1);
        }
    }
    return random.Below(image.size());
}

std::string Text(const char* format, std::size_t a, std::size_t b = 0, std::size_t c = 0) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, a, b, c);
    return buffer;
}

std::string FlipBits(std::vector<std::uint8_t>& image, Random& random) {
    const std::size_t flips = 1 + random.Below(16);
    for (std::size_t i = 0; i < flips && !image.empty(); ++i) {
        image[TargetOffset(image, random)] ^= static_cast<std::uint8_t>(1u << random.Below(8));
    }
    return Text("%zu bit flips", flips);
}

std::string WriteRun(std::vector<std::uint8_t>& image, Random& random) {
    if (image.empty()) return "empty image";
    const std::size_t offset = TargetOffset(image, random);
    const std::size_t length = std::min<std::size_t>(1 + random.Below(512), image.size() - offset);
    const std::size_t style = random.Below(3);  // 0x00, 0xFF or random bytes
    for (std::size_t i = 0; i < length; ++i) {
        image[offset + i] = style == 0 ? 0x00 : style == 1 ? 0xFF : static_cast<std::uint8_t>(random.Next());
    }
    return Text("run of %zu bytes (style %zu) at %zu", length, style, offset);
}

std::string Truncate(std::vector<std::uint8_t>& image, Random& random) {
    const std::size_t size = random.Below(image.size());
    image.resize(size);
    return Text("truncated to %zu bytes", size);
}

std::string ZeroPage(std::vector<std::uint8_t>& image, Random& random) {
    const std::size_t pages = image.size() / kPageSize;
    if (pages == 0) return "no page";
    const std::size_t page = std::min(TargetOffset(image, random) / kPageSize, pages - 1);
    std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(page * kPageSize), kPageSize, std::uint8_t{0});
    return Text("page %zu zeroed", page);
}

std::string SwapPages(std::vector<std::uint8_t>& image, Random& random) {
    const std::size_t pages = image.size() / kPageSize;
    if (pages < 2) return "no pages";
    const std::size_t a = std::min(TargetOffset(image, random) / kPageSize, pages - 1);
    const std::size_t b = random.Below(pages);
    std::swap_ranges(image.begin() + static_cast<std::ptrdiff_t>(a * kPageSize),
                     image.begin() + static_cast<std::ptrdiff_t>((a + 1) * kPageSize),
                     image.begin() + static_cast<std::ptrdiff_t>(b * kPageSize));
    return Text("pages %zu and %zu swapped", a, b);
}

// Where the entries of a node B-tree leaf page lie in the image's layout.
struct LeafForm {
    std::size_t entrySize;    // NBTENTRY
    std::size_t idWidth;      // of block ids
    std::size_t countOffset;  // cEnt; cbEnt two bytes on and cLevel three
    std::size_t typeOffset;   // the trailer's page type
};
constexpr LeafForm kAnsiLeaf{16, 4, 496, 500};
constexpr LeafForm kUnicodeLeaf{32, 8, 488, 496};
constexpr std::uint8_t kNbtPageType = 0x81;
constexpr std::uint32_t kMessageNodeType = 0x04;

std::uint64_t Read(const std::vector<std::uint8_t>& image, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{image[at + i]} << (8 * i);
    return value;
}

void Write(std::vector<std::uint8_t>& image, std::size_t at, std::size_t width, std::uint64_t value) {
    for (std::size_t i = 0; i < width; ++i) image[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The layout of a 512-byte-page image by its header's version; none for others.
const LeafForm* LeafFormOf(const std::vector<std::uint8_t>& image) {
    if (image.size() < 12) return nullptr;
    const std::uint64_t version = Read(image, 10, 2);
    if (version == 14 || version == 15) return &kAnsiLeaf;
    if (version == 21 || version == 23) return &kUnicodeLeaf;
    return nullptr;
}

// Calls visit(offset of the entry) for every message node entry of a node B-tree leaf page.
template <typename Visit>
void ForEachMessageEntry(const std::vector<std::uint8_t>& image, Visit&& visit) {
    const LeafForm* form = LeafFormOf(image);
    if (form == nullptr) return;
    for (std::size_t page = kPageSize; page + kPageSize <= image.size(); page += kPageSize) {
        const std::size_t trailer = page + form->typeOffset;
        if (image[trailer] != kNbtPageType || image[trailer + 1] != kNbtPageType) continue;
        const std::size_t count = image[page + form->countOffset];
        if (image[page + form->countOffset + 2] != form->entrySize ||
            image[page + form->countOffset + 3] != 0 || count * form->entrySize > form->countOffset)
            continue;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t entry = page + i * form->entrySize;
            if ((Read(image, entry, 4) & 0x1F) == kMessageNodeType) visit(entry, *form);
        }
    }
}

std::string AliasNodes(std::vector<std::uint8_t>& image, Random& random) {
    const std::vector<std::uint32_t> messages = MessageNodes(image);
    if (messages.empty()) return "no message nodes; " + FlipBits(image, random);
    const std::uint32_t target = messages[random.Below(messages.size())];
    const std::size_t changed = AliasMessageNodes(image, target);
    return Text("%zu message nodes given the data of node 0x%zx", changed, target);
}

std::string Apply(MutationKind kind, std::vector<std::uint8_t>& image, Random& random) {
    switch (kind) {
        case MutationKind::BitFlips:
            return FlipBits(image, random);
        case MutationKind::ByteRun:
            return WriteRun(image, random);
        case MutationKind::Truncation:
            return Truncate(image, random);
        case MutationKind::ZeroedPage:
            return ZeroPage(image, random);
        case MutationKind::SwappedPages:
            return SwapPages(image, random);
        case MutationKind::AliasedNodes:
            return AliasNodes(image, random);
        case MutationKind::Heavy:
            break;
    }
    // Heavy: 4 to 12 mutations of the other kinds, truncation the rarest.
    const std::size_t count = 4 + random.Below(9);
    std::string description = "heavy:";
    for (std::size_t i = 0; i < count; ++i) {
        auto part = static_cast<MutationKind>(random.Below(kMutationKindCount - 1));
        if (part == MutationKind::Truncation && random.Below(4) != 0) part = MutationKind::BitFlips;
        description += " " + Apply(part, image, random) + ";";
    }
    return description;
}

}  // namespace

const char* MutationKindName(MutationKind kind) {
    switch (kind) {
        case MutationKind::BitFlips:
            return "bit flips";
        case MutationKind::ByteRun:
            return "byte run";
        case MutationKind::Truncation:
            return "truncation";
        case MutationKind::ZeroedPage:
            return "zeroed page";
        case MutationKind::SwappedPages:
            return "swapped pages";
        case MutationKind::AliasedNodes:
            return "aliased nodes";
        case MutationKind::Heavy:
            return "heavy";
    }
    return "?";
}

std::vector<std::uint32_t> MessageNodes(const std::vector<std::uint8_t>& image) {
    std::vector<std::uint32_t> nids;
    ForEachMessageEntry(image, [&](std::size_t entry, const LeafForm&) {
        nids.push_back(static_cast<std::uint32_t>(Read(image, entry, 4)));
    });
    return nids;
}

std::size_t AliasMessageNodes(std::vector<std::uint8_t>& image, std::uint32_t target) {
    std::uint64_t dataBid = 0;
    std::uint64_t subnodeBid = 0;
    ForEachMessageEntry(image, [&](std::size_t entry, const LeafForm& form) {
        if (Read(image, entry, 4) != target) return;
        const std::size_t width = form.idWidth;
        dataBid = Read(image, entry + width, width);
        subnodeBid = Read(image, entry + 2 * width, width);
    });
    std::size_t changed = 0;
    ForEachMessageEntry(image, [&](std::size_t entry, const LeafForm& form) {
        if (Read(image, entry, 4) == target) return;
        const std::size_t width = form.idWidth;
        Write(image, entry + width, width, dataBid);
        Write(image, entry + 2 * width, width, subnodeBid);
        ++changed;
    });
    return changed;
}

Mutation MutateStore(std::vector<std::uint8_t>& image, std::uint64_t n, std::uint64_t seed) {
    Random random(seed * 0x100000001B3ull + n);
    Mutation mutation;
    mutation.kind = static_cast<MutationKind>(n % kMutationKindCount);
    mutation.description = Apply(mutation.kind, image, random);
    return mutation;
}

}  // namespace sweep
