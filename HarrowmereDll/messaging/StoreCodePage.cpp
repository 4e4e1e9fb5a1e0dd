// The code page of a store's 8-bit texts that name none of their own (folder names, messages
// without a code page): for an ANSI store, the one its messages name most often over a small
// sample of the node B-tree's first message nodes; else the setting's ANSI code page (0). Only
// the sampled messages' property contexts are read, through the usual block cache and decoder,
// and a sample that can't be read leaves the setting's code page.
#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>

#include "HarrowmereDll/CKRPstParcer.h"
#include "HarrowmereDll/ltp/PropertyContext.h"
#include "HarrowmereDll/ndb/BTreePage.h"
#include "platform/ByteReader.h"
#include "platform/Text.h"
#include "shared/CSCPropertySet.h"

namespace {

// The sample: at most this many message nodes, found in at most this many node B-tree pages.
constexpr std::size_t kSampledMessages = 64;
constexpr std::size_t kSampledPages = 32;

// The code page that one message's property context names; none when it names none.
std::optional<int> NamedCodePageOfContext(const HeapBlockList& blocks) {
    const CHeapOnNode heap(blocks);
    std::vector<PcRecord> records;
    if (!propertycontext::ReadRecords(heap, false, records)) return std::nullopt;
    std::optional<std::int32_t> message;
    std::optional<std::int32_t> locale;
    std::optional<std::int32_t> internet;
    for (const PcRecord& record : records) {
        if (record.type != proptype::kLong) continue;
        const PcValue value = propertycontext::LocateValue(heap, record);
        if (value.source != PcValue::Source::Bytes || value.bytes.size() < 4) continue;
        const auto number = static_cast<std::int32_t>(ByteReader(value.bytes).U32(0));
        if (record.id == propid::kMessageCodePage) message = number;
        if (record.id == propid::kMessageLocaleId) locale = number;
        if (record.id == propid::kInternetCodePage) internet = number;
    }
    return platform::NamedEightBitCodePage(message, locale, internet);
}

// The code page named most often (the first named on a tie); 0 when none was named.
int MostCommon(const std::vector<int>& codePages) {
    std::vector<std::pair<int, int>> counts;  // code page, count; in the order first named
    for (const int codePage : codePages) {
        auto found = std::find_if(counts.begin(), counts.end(),
                                  [codePage](const auto& entry) { return entry.first == codePage; });
        if (found == counts.end()) {
            counts.emplace_back(codePage, 1);
        } else {
            ++found->second;
        }
    }
    int best = 0;
    int bestCount = 0;
    for (const auto& [codePage, count] : counts) {
        if (count > bestCount) {
            best = codePage;
            bestCount = count;
        }
    }
    return best;
}

}  // namespace

int CKRPstParcer::StoreCodePage() {
    if (!m_storeCodePageKnown) {
        m_storeCodePage = m_ansi == 1 ? SampleStoreCodePage() : 0;
        m_storeCodePageKnown = true;
    }
    return m_storeCodePage;
}

int CKRPstParcer::MessageCodePage(const CSCPropertySet& properties) {
    return properties.NamedEightBitCodePage().value_or(StoreCodePage());
}

std::vector<NbtLeafEntry> CKRPstParcer::SampleMessageNodes() const {
    std::vector<NbtLeafEntry> nodes;
    const bool ansi = GetLayout() == StoreLayout::Ansi;
    // Depth first from the root, children in key order, so that the first message nodes of the
    // tree are met after reading one page of each level.
    std::vector<std::int64_t> pending{m_nbtRoot};
    std::unordered_set<std::int64_t> visited;
    while (!pending.empty() && visited.size() < kSampledPages && nodes.size() < kSampledMessages) {
        const std::int64_t pageOffset = pending.back();
        pending.pop_back();
        if (!visited.insert(pageOffset).second) continue;
        PageBuffer page{};
        BtPageCounts counts;
        if (!ReadBtPage(pageOffset, kNbtPageType, page, counts)) continue;
        if (counts.level > 0) {
            std::vector<std::uint64_t> keys;
            std::vector<std::int64_t> children;
            CollectChildPages(page, counts.entries, counts.entrySize, keys, children);
            pending.insert(pending.end(), children.rbegin(), children.rend());
            continue;
        }
        for (int i = 0; i < counts.entries && nodes.size() < kSampledMessages; ++i) {
            const ByteReader entry = EntryAt(page, i, counts.entrySize);
            if (entry.Size() == 0) break;
            const NbtLeafEntry node = ReadNbtLeafEntry(entry, ansi);
            if ((node.nid & kNidTypeMask) == kNidTypeNormalMessage) nodes.push_back(node);
        }
    }
    return nodes;
}

int CKRPstParcer::SampleStoreCodePage() {
    const std::vector<NbtLeafEntry> nodes = SampleMessageNodes();
    std::vector<std::uint64_t> bids;
    for (const NbtLeafEntry& node : nodes) bids.push_back(node.dataBid);
    PrefetchDecodedBlocks(bids);
    std::vector<int> named;
    for (const NbtLeafEntry& node : nodes) {
        HeapBlockList blocks;
        if (!ReadNodeDataBlocks(node.dataBid, blocks) || blocks.empty() ||
            blocks.front().size() < propertycontext::kMinimumSize)
            continue;
        if (const std::optional<int> codePage = NamedCodePageOfContext(blocks)) named.push_back(*codePage);
    }
    return MostCommon(named);
}
