#include "app/model/PropertyTagNames.h"

#include <algorithm>
#include <array>

namespace property_tag_catalogue {
namespace {

struct CatalogueRow {
    Chain chain;
    int lookup;
    Row row;
};

constexpr Chain TAGGED = Chain::Tagged;
constexpr Chain NAMED = Chain::Named;

constexpr CatalogueRow kRows[] = {
#define ROW(chain, lookup, key, name) {chain, lookup, {key, name}},
#include "app/model/PropertyTagCatalogue.inc"
#undef ROW
};

constexpr bool SameLookup(const CatalogueRow& a, const CatalogueRow& b) {
    return a.chain == b.chain && a.lookup == b.lookup;
}

// Every lookup's rows stand together and rise strictly by key, so a binary search finds each key
// and no key occurs twice in one lookup.
constexpr bool CatalogueIsWellFormed() {
    for (std::size_t i = 1; i < std::size(kRows); ++i) {
        if (SameLookup(kRows[i - 1], kRows[i])) {
            if (kRows[i - 1].row.key >= kRows[i].row.key) return false;
            continue;
        }
        for (std::size_t j = 0; j + 1 < i; ++j) {
            if (SameLookup(kRows[j], kRows[i])) return false;
        }
    }
    return true;
}
static_assert(CatalogueIsWellFormed(), "catalogue rows must be grouped by lookup and sorted by key");

struct Range {
    std::size_t begin = 0;
    std::size_t end = 0;
};

constexpr Range FindRange(Chain chain, int order) {
    Range range;
    bool found = false;
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        if (kRows[i].chain != chain || kRows[i].lookup != order) continue;
        if (!found) range.begin = i;
        found = true;
        range.end = i + 1;
    }
    return range;
}

template <Chain kChain, int kCount>
constexpr std::array<Range, kCount + 1> MakeRanges() {
    std::array<Range, kCount + 1> ranges{};
    for (int order = 1; order <= kCount; ++order)
        ranges[static_cast<std::size_t>(order)] = FindRange(kChain, order);
    return ranges;
}

constexpr auto kTaggedRanges = MakeRanges<Chain::Tagged, kTaggedLookupCount>();
constexpr auto kNamedRanges = MakeRanges<Chain::Named, kNamedLookupCount>();

// The rows as a plain array of Row, so that a lookup is a span over it.
constexpr auto kPlainRows = [] {
    std::array<Row, std::size(kRows)> rows{};
    for (std::size_t i = 0; i < std::size(kRows); ++i) rows[i] = kRows[i].row;
    return rows;
}();

const char* FindInLookup(std::span<const Row> rows, std::uint32_t key) {
    const auto it = std::lower_bound(rows.begin(), rows.end(), key,
                                     [](const Row& row, std::uint32_t k) { return row.key < k; });
    return it != rows.end() && it->key == key ? it->name : nullptr;
}

std::wstring AskChain(Chain chain, int count, std::uint32_t key) {
    for (int order = 1; order <= count; ++order) {
        if (const char* name = FindInLookup(Lookup(chain, order), key))
            return std::wstring(name, name + std::char_traits<char>::length(name));
    }
    return {};
}

}  // namespace

std::span<const Row> Lookup(Chain chain, int order) {
    const int count = chain == Chain::Tagged ? kTaggedLookupCount : kNamedLookupCount;
    if (order < 1 || order > count) return {};
    const auto index = static_cast<std::size_t>(order);
    const Range range = chain == Chain::Tagged ? kTaggedRanges[index] : kNamedRanges[index];
    return std::span<const Row>(kPlainRows).subspan(range.begin, range.end - range.begin);
}

}  // namespace property_tag_catalogue

std::wstring CPropertyTagNames::GetPropertyTagName(std::uint32_t key) const {
    using namespace property_tag_catalogue;
    return AskChain(Chain::Tagged, kTaggedLookupCount, key);
}

std::wstring CPropertyTagNames::GetNamedPropertyName(std::uint32_t key) const {
    using namespace property_tag_catalogue;
    return AskChain(Chain::Named, kNamedLookupCount, key);
}
