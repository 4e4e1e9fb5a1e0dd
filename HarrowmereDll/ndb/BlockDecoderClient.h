// The library's side of the block decoder program: blocks in the cyclic encoding and
// zlib-compressed blocks are decoded by that program, which the client starts when it is not
// running. Both calls report whether the block really was decoded; on failure the caller keeps
// the block as read.
//
// The program is QuintaroOskelData in the library's own folder; the environment variable
// QUINTARO_DECODER_FOLDER, when set, names another folder to start it from (used by the tests
// and benchmarks, whose code is linked statically). One connection per process is kept open,
// and requests from several threads are served one after the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "shared/BlockDecoderProtocol.h"

// Decodes a cyclic-encoded block in place with the given key (the low 32 bits of its block id).
// True when the decoder served the request and the buffer now holds the decoded bytes; false
// leaves the buffer unchanged.
bool DecodeCyclicViaHelper(std::uint8_t* buffer, std::size_t length, std::uint32_t key);

// Inflates a zlib stream. True when the whole stream inflated to at most 65536 bytes, which
// are then in `inflated`; false leaves `inflated` empty.
bool InflateViaHelper(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& inflated);

// One block of DecodeBlocksViaHelper: the job, its key and the stored bytes in; whether it was
// served and the result out.
struct DecoderJob {
    BatchJob job = BatchJob::Cyclic;
    std::uint32_t key = 0;
    std::span<const std::uint8_t> stored;
    bool served = false;
    std::vector<std::uint8_t> decoded;
};
// Decodes and inflates the blocks in as few exchanges as the batch bounds allow. Each block is
// served or not on its own, with the same bounds as the single calls; blocks outside them are
// not sent.
void DecodeBlocksViaHelper(std::span<DecoderJob> jobs);

// A batch sent to the decoder whose answer is taken later, so that the reader goes on meanwhile.
// It owns the stored bytes its jobs point into. Once sent, only the client touches it until
// FinishBlocksViaHelper returns; the answer then stands in its jobs (a batch whose exchange
// failed has none served).
struct DecoderBatch {
    std::vector<std::vector<std::uint8_t>> stored;
    std::vector<DecoderJob> jobs;
    // Where each stored buffer was read in the store file: the reader's, for its cache of answers
    // (the client does not use it, so the reader may read it while the batch is in flight).
    std::vector<std::int64_t> places;
};
// Sends the batch (at most the batch bounds; jobs outside the single-request bounds are not
// sent) and returns without its answer. A batch still in flight is answered first: one batch is
// in flight at a time, and any other exchange takes its answer before it goes.
void SendBlocksToHelper(const std::shared_ptr<DecoderBatch>& batch);
// Takes the batch's answer, waiting for it when it has not been taken yet.
void FinishBlocksViaHelper(DecoderBatch& batch);

// True when the decoder is reachable, after starting it when it was not (looking for it about
// two seconds after the start; at once false when the program can't be started).
bool EnsureHelperRunning();

// How many decoding requests (exchanges with the decoder) this process made, how many blocks
// they carried, and how long they took in all (answered or not, including any start of the
// decoder).
struct DecoderRequestStats {
    std::uint64_t requests = 0;
    std::uint64_t nanoseconds = 0;
    std::uint64_t blocks = 0;
};
DecoderRequestStats GetDecoderRequestStats();
// How many requests of this process found no decoder to answer them (none could be started or
// reached, or it did not answer in time), as against blocks the decoder refused.
std::uint64_t GetDecoderUnreachableCount();
// The error text a store gets when some of its encoded blocks could not be read for that reason.
inline constexpr wchar_t kDecoderUnreachableText[] =
    L"The block decoder program could not be reached: encoded or compressed data of this store could not be "
    L"read.";
