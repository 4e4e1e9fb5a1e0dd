// Blocks and data trees: reading a block found through the block B-tree, making it readable
// (no encoding, the permutation, the cyclic encoding with the block's key, zlib compression), and
// joining the blocks of a data tree (XBLOCK, XXBLOCK). A block is decoded by the store's encoding
// from the header; only a block that this does not make readable goes through a trial of the
// other encodings, and that trial never changes the store's encoding. Data trees are never
// encoded: each child is decoded with its own block id before the children are joined, and no
// tree is followed deeper than two levels, nor any block of a tree appended twice.
#include <algorithm>
#include <unordered_set>

#include "HarrowmereDll/CKRPstParcer.h"
#include "HarrowmereDll/ndb/BlockSink.h"
#include "platform/ByteReader.h"
#include "shared/PstCrypt.h"

namespace {

constexpr std::uint8_t kDataTreeType = 0x01;    // btype of XBLOCK and XXBLOCK
constexpr std::size_t kDataTreeHeaderSize = 8;  // btype, cLevel, cEnt, lcbTotal

enum Encoding { kEncodingNone = 0, kEncodingPermute = 1, kEncodingCyclic = 2 };

// A decoded block that holds readable data starts like a heap.
bool IsReadable(const std::vector<std::uint8_t>& block) { return heap::StartsLikeHeap(block); }

bool StartsLikeZlib(const std::vector<std::uint8_t>& block) {
    return block.size() >= 2 && block[0] == 0x78 && block[1] == 0x9C;
}

// An XBLOCK (level 1) or XXBLOCK (level 2) with room for at least one child.
bool IsDataTree(const std::vector<std::uint8_t>& block) {
    return block.size() >= 9 && block[0] == kDataTreeType && (block[1] == 1 || block[1] == 2);
}

std::uint32_t CyclicKey(std::uint64_t bid) { return static_cast<std::uint32_t>(bid); }

}  // namespace

bool CKRPstParcer::ReadBlockAt(std::int64_t offset, std::int64_t size, std::vector<std::uint8_t>& block,
                               bool keep) const {
    block.clear();
    if (offset < 0 || size < 0 || size > static_cast<std::int64_t>(kMaxBlockSize)) return false;
    block.resize(static_cast<std::size_t>(size));
    if (block.empty() || m_storedBlocks.Find(offset, block)) return true;
    ReadStore(offset, block.data(), block.size());
    if (keep) m_storedBlocks.Add(offset, block);
    return true;
}

bool CKRPstParcer::ReadBlock(std::uint64_t bid, std::vector<std::uint8_t>& block, std::int64_t* offset) {
    block.clear();
    std::int64_t blockOffset = 0;
    std::int64_t blockSize = 0;
    if (!LookupBlock(m_bbtRoot, bid & ~kBidIgnoredBit, blockOffset, blockSize)) return false;
    if (offset) *offset = blockOffset;
    return ReadBlockAt(blockOffset, blockSize, block);
}

bool CKRPstParcer::Inflate(std::vector<std::uint8_t>& block) const {
    std::vector<std::uint8_t> inflated;
    const auto found = [&] {
        return m_decodedBlocks.Find(CDecodedBlockCache::Kind::Inflate, 0, block, inflated);
    };
    if (!found() && (!m_batchSentAhead || (TakeBlocksSentAhead(), !found()))) {
        if (!m_decoderCalls.inflate(block.data(), block.size(), inflated) || inflated.size() > kMaxBlockSize)
            return false;
        m_decodedBlocks.Add(CDecodedBlockCache::Kind::Inflate, 0, block, inflated);
    }
    block = std::move(inflated);
    return true;
}

bool CKRPstParcer::DecodeCyclic(std::vector<std::uint8_t>& block, std::uint32_t key) const {
    std::vector<std::uint8_t> decoded;
    const auto found = [&] {
        return m_decodedBlocks.Find(CDecodedBlockCache::Kind::Cyclic, key, block, decoded);
    };
    if (found() || (m_batchSentAhead && (TakeBlocksSentAhead(), found()))) {
        block = std::move(decoded);
        return true;
    }
    decoded = block;
    if (!m_decoderCalls.decodeCyclic(decoded.data(), decoded.size(), key)) return false;
    m_decodedBlocks.Add(CDecodedBlockCache::Kind::Cyclic, key, block, decoded);
    block = std::move(decoded);
    return true;
}

void CKRPstParcer::RunDecoderJobs(std::span<DecoderJob> jobs) const {
    if (m_decoderCalls.decodeBatch != nullptr) {
        m_decoderCalls.decodeBatch(jobs);
        return;
    }
    for (DecoderJob& job : jobs) {
        job.decoded.clear();
        if (job.job == BatchJob::Cyclic) {
            job.decoded.assign(job.stored.begin(), job.stored.end());
            job.served = m_decoderCalls.decodeCyclic(job.decoded.data(), job.decoded.size(), job.key);
            if (!job.served) job.decoded.clear();
        } else {
            job.served = m_decoderCalls.inflate(job.stored.data(), job.stored.size(), job.decoded);
        }
    }
}

bool CKRPstParcer::DecodesThroughHelper() const {
    // Only cyclic-encoded blocks, and compressed ones where the layout compresses, go to the decoder
    // as a rule: other stores are not read twice for the rare block that would.
    const bool compressing = m_encoding == kEncodingNone && GetLayout() == StoreLayout::FourK;
    return m_encoding == kEncodingCyclic || compressing;
}

std::size_t CKRPstParcer::BlocksPerBatch() const {
    if (m_encoding == kEncodingCyclic) return kMaxBatchBlocks;
    return kMaxBatchAnswerBytes / BatchAnswerRoom(BatchJob::Inflate, 0);
}

void CKRPstParcer::PrefetchDecodedBlocks(std::span<const std::uint64_t> bids) {
    if (!DecodesThroughHelper()) return;
    // Blocks of the batch in flight are left to it (its answer is taken when one of them is read),
    // so that a read-ahead which needs nothing else does not wait for that answer.
    DecoderBatch batch;
    CollectDecoderJobs(bids, batch);
    if (batch.jobs.empty()) return;
    // The exchange takes the answer in flight before it goes: it is kept without a wait.
    RunDecoderJobs(batch.jobs);
    TakeBlocksSentAhead();
    KeepDecodedAnswers(batch);
}

void CKRPstParcer::SendDecodedBlocksAhead(std::span<const std::uint64_t> bids) {
    if (!DecodesThroughHelper()) return;
    TakeBlocksSentAhead();
    auto batch = std::make_shared<DecoderBatch>();
    CollectDecoderJobs(bids, *batch);
    if (batch->jobs.empty()) return;
    if (m_decoderCalls.sendBatch == nullptr || m_decoderCalls.finishBatch == nullptr) {
        RunDecoderJobs(batch->jobs);
        KeepDecodedAnswers(*batch);
        return;
    }
    m_decoderCalls.sendBatch(batch);
    m_batchSentAhead = std::move(batch);
}

std::vector<std::int64_t> CKRPstParcer::PlacesSentAhead() const {
    // The client leaves a batch's places alone while it is in flight.
    if (!m_batchSentAhead) return {};
    std::vector<std::int64_t> places = m_batchSentAhead->places;
    std::ranges::sort(places);
    return places;
}

void CKRPstParcer::TakeBlocksSentAhead() const {
    if (!m_batchSentAhead) return;
    const std::shared_ptr<DecoderBatch> batch = std::move(m_batchSentAhead);
    m_batchSentAhead.reset();
    m_decoderCalls.finishBatch(*batch);
    KeepDecodedAnswers(*batch);
}

void CKRPstParcer::CollectDecoderJobs(std::span<const std::uint64_t> bids, DecoderBatch& batch) {
    std::vector<std::uint64_t> work(bids.begin(), bids.end());
    std::unordered_set<std::uint64_t> seen;
    std::vector<std::vector<std::uint8_t>>& stored = batch.stored;  // the jobs' bytes; each buffer stays put
    std::vector<DecoderJob>& jobs = batch.jobs;
    std::size_t storedBytes = 0;
    std::size_t answerRoom = 0;
    const std::vector<std::int64_t> inFlight = PlacesSentAhead();
    for (std::size_t i = 0; i < work.size() && jobs.size() < kMaxBatchBlocks; ++i) {
        const std::uint64_t bid = work[i] & ~kBidIgnoredBit;
        if (bid == 0 || !seen.insert(bid).second) continue;
        std::int64_t offset = 0;
        std::int64_t size = 0;
        if (!LookupBlock(m_bbtRoot, bid, offset, size)) continue;
        // A block whose answer is kept from its place is not read again to find that out, nor one
        // read from that place for the batch in flight.
        if (AnswerKeptAt(offset, size, bid) != nullptr ||
            ((bid & kBidInternalBit) == 0 && std::ranges::binary_search(inFlight, offset)))
            continue;
        // The bytes of a block that goes to the decoder are not kept as stored: its answer is.
        // Those of a block that does not go are kept once it is known not to.
        std::vector<std::uint8_t> block;
        if (!ReadBlockAt(offset, size, block, false) || block.size() < 2) continue;
        const auto keepStored = [&] { m_storedBlocks.Add(offset, block); };
        if ((bid & kBidInternalBit) != 0) {
            keepStored();
            // The first level of a data tree; its blocks come after everything named directly.
            if (IsDataTree(block) && block[1] == 1) {
                const ByteReader reader(block);
                const std::size_t width = GetLayout() == StoreLayout::Ansi ? 4 : 8;
                for (std::size_t at = kDataTreeHeaderSize;
                     reader.Has(at, width) && work.size() < 4 * kMaxBatchBlocks; at += width) {
                    work.push_back(width == 4 ? reader.U32(at) : reader.U64(at));
                }
            }
            continue;
        }
        BatchJob job = BatchJob::Cyclic;
        std::uint32_t key = 0;
        CDecodedBlockCache::Kind kind = CDecodedBlockCache::Kind::Cyclic;
        if (m_encoding == kEncodingCyclic) {
            key = CyclicKey(bid);
        } else if (block.size() > 3 && StartsLikeZlib(block)) {
            job = BatchJob::Inflate;
            kind = CDecodedBlockCache::Kind::Inflate;
        } else {
            keepStored();
            continue;
        }
        if (block.size() > kMaxDecoderBlockLength || m_decodedBlocks.Contains(kind, key, block)) {
            keepStored();
            continue;
        }
        const std::size_t room = BatchAnswerRoom(job, block.size());
        if (storedBytes + block.size() > kMaxBatchStoredBytes || answerRoom + room > kMaxBatchAnswerBytes) {
            keepStored();
            break;
        }
        storedBytes += block.size();
        answerRoom += room;
        stored.push_back(std::move(block));
        batch.places.push_back(offset);
        jobs.push_back({job, key, stored.back(), false, {}});
    }
}

const std::vector<std::uint8_t>* CKRPstParcer::AnswerKeptAt(std::int64_t offset, std::int64_t size,
                                                            std::uint64_t bid) const {
    if (size <= 0 || (bid & kBidInternalBit) != 0 || !DecodesThroughHelper()) return nullptr;
    const auto storedSize = static_cast<std::size_t>(size);
    if (m_encoding == kEncodingCyclic)
        return m_decodedBlocks.FindAt(offset, storedSize, CDecodedBlockCache::Kind::Cyclic, CyclicKey(bid));
    return m_decodedBlocks.FindAt(offset, storedSize, CDecodedBlockCache::Kind::Inflate, 0);
}

void CKRPstParcer::KeepDecodedAnswers(DecoderBatch& batch) const {
    // Each job's stored bytes are the buffer of the same place in the batch: both are taken over.
    for (std::size_t i = 0; i < batch.jobs.size() && i < batch.stored.size(); ++i) {
        DecoderJob& job = batch.jobs[i];
        if (!job.served) continue;
        const std::int64_t place = i < batch.places.size() ? batch.places[i] : CDecodedBlockCache::kNoPlace;
        bool taken = false;
        if (job.job == BatchJob::Cyclic) {
            if (job.decoded.size() == job.stored.size())
                taken = m_decodedBlocks.Keep(CDecodedBlockCache::Kind::Cyclic, job.key,
                                             std::move(batch.stored[i]), std::move(job.decoded), place);
        } else if (job.decoded.size() <= kMaxBlockSize) {
            taken = m_decodedBlocks.Keep(CDecodedBlockCache::Kind::Inflate, 0, std::move(batch.stored[i]),
                                         std::move(job.decoded), place);
        }
        // A block whose bytes were answered from another place already is found by them: they are
        // kept as stored, so that it is not read again to find its answer.
        if (!taken && place != CDecodedBlockCache::kNoPlace) m_storedBlocks.Add(place, batch.stored[i]);
    }
    batch.jobs.clear();
    batch.stored.clear();
    batch.places.clear();
}

bool CKRPstParcer::DecodeByStoreEncoding(std::vector<std::uint8_t>& block, std::uint64_t bid,
                                         bool& inflationTried) const {
    inflationTried = false;
    if (block.empty()) return false;
    switch (m_encoding) {
        case kEncodingPermute:
            pstcrypt::PermuteDecode(block.data(), block.size());
            break;
        case kEncodingCyclic:
            // A failed request leaves the bytes as they were.
            DecodeCyclic(block, CyclicKey(bid));
            break;
        default:
            if (block.size() > 3 && StartsLikeZlib(block)) {
                inflationTried = true;
                return Inflate(block);
            }
            break;
    }
    return false;
}

void CKRPstParcer::DecodeBlock(std::vector<std::uint8_t>& block, std::uint64_t bid) {
    if (block.size() < 2) return;
    // Internal blocks are never encoded: a data tree is joined without any trial.
    if ((bid & kBidInternalBit) != 0 && IsDataTree(block)) {
        AssembleDataTree(block, bid);
        return;
    }

    // The store's encoding first.
    std::vector<std::uint8_t> decoded = block;
    bool inflationTried = false;
    const bool inflatedByStore = DecodeByStoreEncoding(decoded, bid, inflationTried);
    if (inflatedByStore || IsReadable(decoded)) {
        block = std::move(decoded);
        return;
    }

    // The trial, for this block only.
    if (!inflationTried && StartsLikeZlib(block)) {
        std::vector<std::uint8_t> inflated = block;
        if (Inflate(inflated)) {
            block = std::move(inflated);
            return;
        }
        // A block that only starts like a zlib stream goes on with the trial.
    }
    if (IsReadable(block)) return;
    if (m_encoding != kEncodingPermute) {
        std::vector<std::uint8_t> permuted = block;
        pstcrypt::PermuteDecode(permuted.data(), permuted.size());
        if (IsReadable(permuted)) {
            block = std::move(permuted);
            return;
        }
    }
    if (m_encoding != kEncodingCyclic) {
        std::vector<std::uint8_t> cyclic = block;
        if (DecodeCyclic(cyclic, CyclicKey(bid)) && IsReadable(cyclic)) {
            block = std::move(cyclic);
            return;
        }
    }
    if (IsDataTree(block)) AssembleDataTree(block, bid);
}

void CKRPstParcer::AssembleDataTree(std::vector<std::uint8_t>& block, std::uint64_t bid) {
    std::vector<std::uint8_t> assembled;
    BoundedBlockSink sink(assembled);
    std::unordered_set<std::uint64_t> childrenSeen{bid & ~kBidIgnoredBit};
    AppendDataTreeChildren(block, sink, 0, childrenSeen);
    // Data that would not fit one block buffer, or a tree with no child found, leaves the block as read.
    if (sink.Overflowed() || assembled.empty()) return;
    block = std::move(assembled);
}

bool CKRPstParcer::AppendDataTreeChildren(std::span<const std::uint8_t> tree, BlockSink& sink, int depth,
                                          std::unordered_set<std::uint64_t>& childrenSeen) {
    const ByteReader reader(tree);
    const bool ansi = GetLayout() == StoreLayout::Ansi;
    const std::size_t width = ansi ? 4 : 8;
    const std::uint8_t level = reader.U8(1);
    const std::uint16_t count = reader.U16(2);
    const auto childAt = [&](std::size_t i) {
        const std::size_t offset = kDataTreeHeaderSize + i * width;
        return ansi ? reader.U32(offset) : reader.U64(offset);
    };
    std::vector<std::uint64_t> ahead;
    for (std::size_t i = 0; i < count; ++i) {
        if (!reader.Has(kDataTreeHeaderSize + i * width, width)) break;
        // The blocks of a first level go to the decoder a batch at a time before they are read.
        if (level == 1 && i % kTreeBlocksDecodedAhead == 0) {
            ahead.clear();
            for (std::size_t j = i; j < count && j < i + kTreeBlocksDecodedAhead; ++j) {
                if (!reader.Has(kDataTreeHeaderSize + j * width, width)) break;
                ahead.push_back(childAt(j));
            }
            PrefetchDecodedBlocks(ahead);
        }
        const std::uint64_t child = childAt(i);
        // A tree names each block once; a repeat (damage) would multiply the data.
        if (!childrenSeen.insert(child & ~kBidIgnoredBit).second) continue;
        const bool goOn = level == 1 ? AppendBlockTo(child, sink, !sink.PassesBlocksOn())
                                     : AppendDataTreeTo(child, sink, depth + 1, childrenSeen);
        if (!goOn) return false;
    }
    return true;
}

bool CKRPstParcer::AppendDataTreeTo(std::uint64_t bid, BlockSink& sink, int depth,
                                    std::unordered_set<std::uint64_t>& childrenSeen) {
    std::int64_t offset = 0;
    std::int64_t size = 0;
    if (!LookupBlock(m_bbtRoot, bid & ~kBidIgnoredBit, offset, size)) return true;
    if (const std::vector<std::uint8_t>* decoded = AnswerKeptAt(offset, size, bid & ~kBidIgnoredBit))
        return sink.Append(*decoded);
    std::vector<std::uint8_t> block;
    if (!ReadBlockAt(offset, size, block)) return true;
    // Only an internal block can be a tree: a data block whose stored bytes happen to start
    // with the tree's type byte is data.
    if ((bid & kBidInternalBit) != 0 && !block.empty() && block[0] == kDataTreeType) {
        // Below an XXBLOCK only XBLOCKs are followed: no tree deeper than two levels.
        if (depth > 0 && block.size() > 1 && block[1] != 1) return true;
        return AppendDataTreeChildren(block, sink, depth, childrenSeen);
    }
    return AppendDecodedBlock(block, bid & ~kBidIgnoredBit, sink);
}

bool CKRPstParcer::AppendBlockTo(std::uint64_t bid, BlockSink& sink, bool keepStored) {
    bid &= ~kBidIgnoredBit;
    std::int64_t offset = 0;
    std::int64_t size = 0;
    if (!LookupBlock(m_bbtRoot, bid, offset, size)) return true;
    // A block decoded ahead goes to the sink from the cache: it is not read again.
    if (const std::vector<std::uint8_t>* decoded = AnswerKeptAt(offset, size, bid))
        return sink.Append(*decoded);
    std::vector<std::uint8_t> block;
    if (!ReadBlockAt(offset, size, block, keepStored)) return true;
    return AppendDecodedBlock(block, bid, sink);
}

bool CKRPstParcer::AppendDecodedBlock(std::vector<std::uint8_t>& block, std::uint64_t bid,
                                      BlockSink& sink) const {
    bool inflationTried = false;
    DecodeByStoreEncoding(block, bid, inflationTried);
    return sink.Append(block);
}

bool CKRPstParcer::ReadPlainDataBlocks(std::uint64_t bid, HeapBlockList& blocks) {
    blocks.clear();
    BlockListSink sink(blocks, kMaxNodeDataSize);
    std::unordered_set<std::uint64_t> childrenSeen{bid & ~kBidIgnoredBit};
    AppendDataTreeTo(bid, sink, 0, childrenSeen);
    return !blocks.empty();
}

void CKRPstParcer::AppendBlock(std::uint64_t bid, platform::ReadWriteFile& file) {
    FileBlockSink sink(file);
    AppendBlockTo(bid, sink);
}

void CKRPstParcer::AppendDataTree(std::uint64_t bid, platform::ReadWriteFile& file) {
    FileBlockSink sink(file);
    std::unordered_set<std::uint64_t> childrenSeen{bid & ~kBidIgnoredBit};
    AppendDataTreeTo(bid, sink, 0, childrenSeen);
}

bool CKRPstParcer::ReadNodeDataBlocks(std::uint64_t bid, HeapBlockList& blocks) {
    blocks.clear();
    bid &= ~kBidIgnoredBit;
    std::int64_t offset = 0;
    std::int64_t size = 0;
    if (!LookupBlock(m_bbtRoot, bid, offset, size)) return false;
    // A block decoded ahead whose answer the store's encoding would take as it stands.
    if (const std::vector<std::uint8_t>* decoded = AnswerKeptAt(offset, size, bid);
        decoded != nullptr && (m_encoding != kEncodingCyclic || IsReadable(*decoded))) {
        blocks.push_back(*decoded);
        return true;
    }
    std::vector<std::uint8_t> block;
    if (!ReadBlockAt(offset, size, block)) return false;
    if ((bid & kBidInternalBit) != 0 && IsDataTree(block)) {
        // Each child decoded with its own block id and kept apart: every block of a heap has its
        // own page map.
        BlockListSink sink(blocks, kMaxNodeDataSize);
        std::unordered_set<std::uint64_t> childrenSeen{bid};
        AppendDataTreeChildren(block, sink, 0, childrenSeen);
        return true;
    }
    DecodeBlock(block, bid);
    blocks.push_back(std::move(block));
    return true;
}
