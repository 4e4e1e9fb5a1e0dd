// Measures what decoding through the block decoder program costs. It finds the zlib-compressed
// blocks of a store (a zlib header at a 64-byte-aligned offset whose stream inflates completely
// to at most 64 KB), then inflates each one in-process and through the decoder, and decodes
// blocks of the same sizes in the cyclic encoding through the decoder, checking every result.
// It reports requests per second, the time per request, and the share of that time that is the
// channel rather than the decoding itself.
//
// usage: decoder_bench [store] [rounds]   (default: the largest compressed fixture OST, 3 rounds)
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "HarrowmereDll/ndb/BlockDecoderClient.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "shared/PstCrypt.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kMaxBlock = 65536;

struct CompressedBlock {
    std::int64_t offset = 0;
    std::size_t length = 0;    // compressed bytes up to the end of the stream
    std::size_t inflated = 0;  // inflated bytes
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Inflates in-process; the compressed length used and the output, or false.
bool InflateLocally(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out,
                    std::size_t& used) {
    out.resize(kMaxBlock + 1);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&stream, Z_FINISH);
    used = stream.total_in;
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return rc == Z_STREAM_END && out.size() <= kMaxBlock;
}

// Finds the compressed blocks, reading the store in windows (never whole).
std::vector<CompressedBlock> FindCompressedBlocks(const platform::ReadOnlyFile& store) {
    std::vector<CompressedBlock> blocks;
    const std::int64_t size = store.Size();
    constexpr std::size_t kWindow = 1 << 20;
    std::vector<std::uint8_t> window(kWindow + kMaxBlock);
    std::vector<std::uint8_t> out;
    for (std::int64_t base = 0; base < size; base += kWindow) {
        const std::size_t got = store.ReadAt(base, window.data(), window.size());
        for (std::size_t at = 0; at < kWindow && at + 2 <= got; at += 64) {
            if (window[at] != 0x78 || window[at + 1] != 0x9C) continue;
            std::size_t used = 0;
            if (InflateLocally(window.data() + at, std::min(kMaxBlock, got - at), out, used)) {
                blocks.push_back({base + static_cast<std::int64_t>(at), used, out.size()});
            }
        }
    }
    return blocks;
}

struct RoundResult {
    double localSeconds = 0;
    double inflateSeconds = 0;
    double cyclicSeconds = 0;
    std::size_t failures = 0;
};

RoundResult RunRound(const platform::ReadOnlyFile& store, const std::vector<CompressedBlock>& blocks) {
    RoundResult result;
    std::vector<std::uint8_t> raw(kMaxBlock);
    std::vector<std::uint8_t> local;
    std::vector<std::uint8_t> remote;
    std::vector<std::vector<std::uint8_t>> expected;
    expected.reserve(blocks.size());

    auto start = Clock::now();
    for (const auto& block : blocks) {
        store.ReadAt(block.offset, raw.data(), block.length);
        std::size_t used = 0;
        InflateLocally(raw.data(), block.length, local, used);
        expected.push_back(local);
    }
    result.localSeconds = Seconds(Clock::now() - start);

    start = Clock::now();
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        store.ReadAt(blocks[i].offset, raw.data(), blocks[i].length);
        if (!InflateViaHelper(raw.data(), blocks[i].length, remote) || remote != expected[i])
            ++result.failures;
    }
    result.inflateSeconds = Seconds(Clock::now() - start);

    // Cyclic requests of the same sizes (the inflated blocks, encoded here).
    std::vector<std::vector<std::uint8_t>> encoded = expected;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        pstcrypt::CyclicEncode(encoded[i].data(), encoded[i].size(),
                               static_cast<std::uint32_t>(blocks[i].offset));
    }
    start = Clock::now();
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        auto& block = encoded[i];
        if (block.empty()) continue;
        if (!DecodeCyclicViaHelper(block.data(), block.size(),
                                   static_cast<std::uint32_t>(blocks[i].offset)) ||
            block != expected[i]) {
            ++result.failures;
        }
    }
    result.cyclicSeconds = Seconds(Clock::now() - start);
    return result;
}

// The channel alone: cyclic requests of 64 bytes, whose decoding costs next to nothing.
double ChannelSecondsPerRequest(int requests) {
    std::vector<std::uint8_t> block(64, 0x5A);
    const auto start = Clock::now();
    for (int i = 0; i < requests; ++i)
        DecodeCyclicViaHelper(block.data(), block.size(), static_cast<std::uint32_t>(i));
    return Seconds(Clock::now() - start) / requests;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string storePath =
        argc > 1 ? argv[1] : std::string(QUINTARO_FIXTURE_DIR) + "/pstextractor-mtnman1965.ost";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    ::setenv("QUINTARO_DECODER_FOLDER", QUINTARO_DECODER_FOLDER, 0);  // a folder set by the caller wins

    platform::ReadOnlyFile store;
    if (!store.Open(platform::WideFromUtf8(storePath))) {
        std::fprintf(stderr, "cannot open %s\n", storePath.c_str());
        return 1;
    }
    const auto blocks = FindCompressedBlocks(store);
    std::size_t compressedBytes = 0;
    std::size_t inflatedBytes = 0;
    for (const auto& b : blocks) {
        compressedBytes += b.length;
        inflatedBytes += b.inflated;
    }
    std::printf("store: %s\ncompressed blocks: %zu (%zu bytes, %zu inflated)\n", storePath.c_str(),
                blocks.size(), compressedBytes, inflatedBytes);

    auto start = Clock::now();
    if (!EnsureHelperRunning()) {
        std::fprintf(stderr, "the block decoder can't be started\n");
        return 1;
    }
    std::printf("decoder start or look-up: %.1f ms\n", Seconds(Clock::now() - start) * 1e3);

    RoundResult best;
    best.inflateSeconds = best.cyclicSeconds = best.localSeconds = 1e9;
    std::size_t failures = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto r = RunRound(store, blocks);
        failures += r.failures;
        best.localSeconds = std::min(best.localSeconds, r.localSeconds);
        best.inflateSeconds = std::min(best.inflateSeconds, r.inflateSeconds);
        best.cyclicSeconds = std::min(best.cyclicSeconds, r.cyclicSeconds);
    }
    const double channel = ChannelSecondsPerRequest(2000);
    const auto stats = GetDecoderRequestStats();
    const double n = static_cast<double>(blocks.size());
    std::printf("best of %d rounds:\n", rounds);
    std::printf("  in-process inflation: %8.1f ms  (%6.1f us per block)\n", best.localSeconds * 1e3,
                best.localSeconds * 1e6 / n);
    std::printf("  inflation via decoder: %7.1f ms  (%6.1f us per request, %8.0f requests/s)\n",
                best.inflateSeconds * 1e3, best.inflateSeconds * 1e6 / n, n / best.inflateSeconds);
    std::printf("  cyclic via decoder:   %8.1f ms  (%6.1f us per request, %8.0f requests/s)\n",
                best.cyclicSeconds * 1e3, best.cyclicSeconds * 1e6 / n, n / best.cyclicSeconds);
    std::printf("  channel share of an inflation request: %.0f%%\n",
                100.0 * (best.inflateSeconds - best.localSeconds) / best.inflateSeconds);
    std::printf("  channel alone (64-byte requests): %.1f us per request\n", channel * 1e6);
    std::printf("all rounds: %llu decoder requests, %.1f ms in them; %zu wrong or failed\n",
                static_cast<unsigned long long>(stats.requests), static_cast<double>(stats.nanoseconds) / 1e6,
                failures);
    return failures == 0 ? 0 : 2;
}
