// The built decoder program as its own process, and the library's client talking to it. Each
// test gets a private runtime folder of its own (through XDG_RUNTIME_DIR), so tests running in
// parallel never meet, and every decoder a test starts is ended before the folder goes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "HarrowmereDll/ndb/BlockDecoderClient.h"
#include "platform/LocalEndpoint.h"
#include "platform/Paths.h"
#include "platform/ProgramStart.h"
#include "platform/Text.h"
#include "shared/BlockDecoderProtocol.h"
#include "shared/PstCrypt.h"
#include "tests/OskelDecrypt/DecoderTestData.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using decodertest::Compress;
using decodertest::NoiseBytes;
using decodertest::TextBytes;

const std::wstring kProgram = platform::WideFromUtf8(QUINTARO_DECODER_PROGRAM);

class DecoderProcess : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_RUNTIME_DIR", m_runtime.NativePath().c_str(), 1);
        UseProgramFolder(platform::ParentFolder(kProgram));
    }

    void TearDown() override {
        SendAppClosingToDecoder();
        EXPECT_TRUE(WaitUntil([this] { return !EndpointAnswers(); }, 5s));
        ::unsetenv("QUINTARO_DECODER_FOLDER");
        ::unsetenv("XDG_RUNTIME_DIR");
    }

    static void UseProgramFolder(const std::wstring& folder) {
        ::setenv("QUINTARO_DECODER_FOLDER", platform::Utf8FromWide(folder).c_str(), 1);
    }

    std::wstring Folder() const { return m_runtime.Path() + L"/quintaro"; }

    bool EndpointAnswers() const {
        return platform::ConnectToEndpoint(GetDecoderEndpointPath(Folder())).IsOpen();
    }

    static bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    // Started by hand, the decoder finds the runtime folder from its environment.
    int StartDecoder(const std::vector<std::wstring>& arguments = {}) const {
        int error = 0;
        return platform::StartDetachedProgram(kProgram, arguments, {L"XDG_RUNTIME_DIR=" + m_runtime.Path()},
                                              error);
    }

    std::vector<std::filesystem::path> BatchFiles() const {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(platform::Utf8FromWide(Folder()))) {
            if (entry.path().filename().string().starts_with("TempOskelBatch-"))
                found.push_back(entry.path());
        }
        return found;
    }

    testsupport::TempFolder m_runtime;
};

TEST_F(DecoderProcess, OneCopyRunsAndItEndsWhenTheMainProgramCloses) {
    const int first = StartDecoder();
    ASSERT_GT(first, 0);
    ASSERT_TRUE(WaitUntil([this] { return EndpointAnswers(); }, 5s));

    const auto start = std::chrono::steady_clock::now();
    const int second = StartDecoder();
    int exitCode = -1;
    ASSERT_TRUE(platform::WaitForProgramEnd(second, 5s, exitCode));
    EXPECT_EQ(exitCode, DECODER_EXIT_ALREADY_RUNNING);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_TRUE(EndpointAnswers());

    EXPECT_TRUE(SendAppClosingToDecoder());
    ASSERT_TRUE(platform::WaitForProgramEnd(first, 5s, exitCode));
    EXPECT_EQ(exitCode, DECODER_EXIT_DONE);
    EXPECT_FALSE(EndpointAnswers());

    // The guard went with the first copy: a new one starts normally.
    const int third = StartDecoder();
    ASSERT_TRUE(WaitUntil([this] { return EndpointAnswers(); }, 5s));
    EXPECT_TRUE(SendAppClosingToDecoder());
    ASSERT_TRUE(platform::WaitForProgramEnd(third, 5s, exitCode));
    EXPECT_EQ(exitCode, DECODER_EXIT_DONE);
}

TEST_F(DecoderProcess, EndsWhenNoUserHasBeenConnectedForItsIdleTime) {
    const int decoder = StartDecoder({L"--idle-seconds", L"1"});
    ASSERT_TRUE(WaitUntil([this] { return EndpointAnswers(); }, 5s));
    {
        // A connected user keeps it running past its idle time.
        platform::LocalSocket user = platform::ConnectToEndpoint(GetDecoderEndpointPath(Folder()));
        ASSERT_TRUE(user.IsOpen());
        std::this_thread::sleep_for(1500ms);
        int exitCode = -1;
        EXPECT_FALSE(platform::ProgramHasEnded(decoder, exitCode));
    }
    int exitCode = -1;
    ASSERT_TRUE(platform::WaitForProgramEnd(decoder, 5s, exitCode));
    EXPECT_EQ(exitCode, DECODER_EXIT_DONE);
    EXPECT_FALSE(EndpointAnswers());
}

TEST_F(DecoderProcess, ClientStartsTheDecoderAndGetsKnownAnswers) {
    // A real cyclic-encoded block; the decoder is started by this first request.
    auto block = decodertest::ReadCyclicFixtureBlock();
    ASSERT_FALSE(block.empty());
    const auto before = GetDecoderRequestStats();
    ASSERT_TRUE(DecodeCyclicViaHelper(block.data(), block.size(), decodertest::kCyclicBlockKey));
    EXPECT_TRUE(decodertest::IsDecodedFixtureBlock(block));
    EXPECT_TRUE(EndpointAnswers());

    // A 512-byte block encoded with key 0x12345.
    const auto plain = NoiseBytes(512, 0x12345);
    auto encoded = plain;
    pstcrypt::CyclicEncode(encoded.data(), encoded.size(), 0x12345);
    ASSERT_TRUE(DecodeCyclicViaHelper(encoded.data(), encoded.size(), 0x12345));
    EXPECT_EQ(encoded, plain);

    // Inflation: a stream of more than 20000 bytes comes back whole.
    const auto noise = NoiseBytes(30000, 1);
    const auto stream = Compress(noise);
    ASSERT_GT(stream.size(), 20000u);
    std::vector<std::uint8_t> inflated;
    ASSERT_TRUE(InflateViaHelper(stream.data(), stream.size(), inflated));
    EXPECT_EQ(inflated, noise);

    // Failures hand nothing on: 100 KB of output, a truncated and a corrupt stream.
    auto large = Compress(TextBytes(100 * 1024));
    auto truncated = stream;
    truncated.resize(truncated.size() / 2);
    auto corrupt = Compress(TextBytes(5000));
    for (std::size_t i = 4; i < 12; ++i) corrupt[i] ^= 0xA5;
    for (const auto* bad : {&large, &truncated, &corrupt}) {
        inflated.assign(3, 0xCC);
        EXPECT_FALSE(InflateViaHelper(bad->data(), bad->size(), inflated));
        EXPECT_TRUE(inflated.empty());
    }

    // A block the decoder refuses stays as read.
    std::vector<std::uint8_t> tooLong(70000, 0x42);
    EXPECT_FALSE(DecodeCyclicViaHelper(tooLong.data(), tooLong.size(), 1));
    EXPECT_EQ(tooLong, std::vector<std::uint8_t>(70000, 0x42));

    // The client's exchange file is its own, private, and holds nothing between requests.
    const std::vector<std::filesystem::path> files = BatchFiles();
    ASSERT_EQ(files.size(), 1u);
    struct stat st {};
    ASSERT_EQ(::stat(files.front().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);

    const auto after = GetDecoderRequestStats();
    EXPECT_EQ(after.requests - before.requests, 6u);  // the 70000-byte block never reached the decoder
    EXPECT_GT(after.nanoseconds, before.nanoseconds);
}

// Blocks of both jobs go in as few exchanges as the bounds allow, and each is served or refused
// on its own: a corrupt stream or an oversized block fails alone.
TEST_F(DecoderProcess, BatchesServeEachBlockOnItsOwn) {
    std::vector<std::vector<std::uint8_t>> plain;
    std::vector<std::vector<std::uint8_t>> stored;
    for (std::uint32_t i = 0; i < 100; ++i) {
        plain.push_back(NoiseBytes(200 + 13 * i, i));
        if (i % 2 == 0) {
            stored.push_back(plain.back());
            pstcrypt::CyclicEncode(stored.back().data(), stored.back().size(), i);
        } else {
            stored.push_back(Compress(plain.back()));
        }
    }
    auto corrupt = Compress(TextBytes(5000));
    for (std::size_t i = 4; i < 12; ++i) corrupt[i] ^= 0xA5;
    const std::vector<std::uint8_t> tooLong(70000, 0x42);

    std::vector<DecoderJob> jobs;
    for (std::uint32_t i = 0; i < 100; ++i)
        jobs.push_back({i % 2 == 0 ? BatchJob::Cyclic : BatchJob::Inflate, i, stored[i], false, {}});
    jobs.insert(jobs.begin() + 10, DecoderJob{BatchJob::Inflate, 0, corrupt, false, {}});
    jobs.insert(jobs.begin() + 20, DecoderJob{BatchJob::Cyclic, 9, tooLong, false, {}});
    const auto before = GetDecoderRequestStats();
    DecodeBlocksViaHelper(jobs);
    const auto after = GetDecoderRequestStats();

    EXPECT_FALSE(jobs[10].served);
    EXPECT_FALSE(jobs[20].served);
    jobs.erase(jobs.begin() + 20);
    jobs.erase(jobs.begin() + 10);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_TRUE(jobs[i].served) << i;
        EXPECT_EQ(jobs[i].decoded, plain[i]) << i;
    }
    // 101 blocks to send: the answers of 51 inflated ones leave room for the 50 decoded ones.
    EXPECT_EQ(after.requests - before.requests, 1u);
    EXPECT_EQ(after.blocks - before.blocks, 101u);

    // Inflated blocks go at most 64 a batch: that many answers of 64 KB fill an answer's bound.
    std::vector<DecoderJob> inflated(kEarlierMaxBatchBlocks + 1,
                                     {BatchJob::Inflate, 0, stored[1], false, {}});
    const auto beforeInflated = GetDecoderRequestStats();
    DecodeBlocksViaHelper(inflated);
    EXPECT_EQ(GetDecoderRequestStats().requests - beforeInflated.requests, 2u);
    for (const DecoderJob& job : inflated) EXPECT_EQ(job.decoded, plain[1]);
}

// A batch left in flight is answered when its sender asks, or first when another exchange needs
// the connection; each answer goes to its own blocks.
TEST_F(DecoderProcess, ABatchInFlightIsAnsweredBeforeTheNextExchange) {
    const auto inFlight = [](std::uint32_t seed) {
        auto batch = std::make_shared<DecoderBatch>();
        for (std::uint32_t i = 0; i < 3; ++i) {
            batch->stored.push_back(NoiseBytes(300 + i, seed + i));
            pstcrypt::CyclicEncode(batch->stored.back().data(), batch->stored.back().size(), seed + i);
        }
        for (std::uint32_t i = 0; i < 3; ++i)
            batch->jobs.push_back({BatchJob::Cyclic, seed + i, batch->stored[i], false, {}});
        return batch;
    };
    const auto expectServed = [](const DecoderBatch& batch, std::uint32_t seed) {
        for (std::uint32_t i = 0; i < batch.jobs.size(); ++i) {
            EXPECT_TRUE(batch.jobs[i].served) << seed + i;
            EXPECT_EQ(batch.jobs[i].decoded, NoiseBytes(300 + i, seed + i)) << seed + i;
        }
    };
    const auto first = inFlight(10);
    SendBlocksToHelper(first);
    FinishBlocksViaHelper(*first);
    expectServed(*first, 10);

    // A single request and then a second batch in flight meet the first in flight.
    const auto second = inFlight(20);
    SendBlocksToHelper(second);
    auto single = Compress(TextBytes(3000));
    std::vector<std::uint8_t> inflated;
    ASSERT_TRUE(InflateViaHelper(single.data(), single.size(), inflated));
    EXPECT_EQ(inflated, TextBytes(3000));
    const auto third = inFlight(30);
    SendBlocksToHelper(third);
    const auto fourth = inFlight(40);
    SendBlocksToHelper(fourth);
    for (const auto& [batch, seed] : {std::pair{second, 20u}, {third, 30u}, {fourth, 40u}}) {
        FinishBlocksViaHelper(*batch);
        FinishBlocksViaHelper(*batch);  // a second ask changes nothing
        expectServed(*batch, seed);
    }
}

// The process ids of running decoders started for this test's runtime folder.
std::vector<int> DecodersServing(const std::wstring& folder) {
    std::vector<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (line.find(platform::Utf8FromWide(DecoderProgramName)) != std::string::npos &&
            line.find(platform::Utf8FromWide(folder)) != std::string::npos) {
            found.push_back(std::stoi(name));
        }
    }
    return found;
}

std::string ReadProcFile(int pid, const char* name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A decoder started by a client that lowered its own CPU-time bound, set its own temporary
// folder and works in a folder of its own keeps none of that: it serves other clients long after.
TEST_F(DecoderProcess, TheDecoderKeepsNothingOfTheClientThatStartedIt) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_CPU, &saved), 0);
    rlimit lowered = saved;
    lowered.rlim_cur = 100000;
    ASSERT_EQ(::setrlimit(RLIMIT_CPU, &lowered), 0);
    testsupport::TempFolder work;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(work.NativePath());
    ::setenv("TMPDIR", work.NativePath().c_str(), 1);
    const bool started = EnsureHelperRunning();
    ::unsetenv("TMPDIR");
    std::filesystem::current_path(before);
    ::setrlimit(RLIMIT_CPU, &saved);
    ASSERT_TRUE(started);

    const std::vector<int> decoders = DecodersServing(Folder());
    ASSERT_EQ(decoders.size(), 1u);
    const int pid = decoders.front();
    std::error_code ec;
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ec), "/");
    const std::string environment = ReadProcFile(pid, "environ");
    EXPECT_EQ(environment.find("TMPDIR="), std::string::npos);
    EXPECT_EQ(environment.find("XDG_RUNTIME_DIR="), std::string::npos);
    // "Max cpu time   <soft>   <hard>   seconds": the soft bound is back at the hard one.
    const std::string limits = ReadProcFile(pid, "limits");
    const auto cpu = limits.find("Max cpu time");
    ASSERT_NE(cpu, std::string::npos);
    std::istringstream line(limits.substr(cpu + 12, limits.find('\n', cpu) - cpu - 12));
    std::string soft;
    std::string hard;
    line >> soft >> hard;
    EXPECT_EQ(soft, hard) << limits;
}

TEST_F(DecoderProcess, RequestsOfSeveralThreadsDoNotMix) {
    ASSERT_TRUE(EnsureHelperRunning());
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 40; ++i) {
                const auto seed = static_cast<std::uint32_t>(t * 1000 + i);
                const auto plain = NoiseBytes(300 + 97 * static_cast<std::size_t>(t), seed);
                if (t % 2 == 0) {
                    auto block = plain;
                    pstcrypt::CyclicEncode(block.data(), block.size(), seed);
                    if (!DecodeCyclicViaHelper(block.data(), block.size(), seed) || block != plain)
                        ++wrong[t];
                } else {
                    const auto stream = Compress(plain);
                    std::vector<std::uint8_t> inflated;
                    if (!InflateViaHelper(stream.data(), stream.size(), inflated) || inflated != plain)
                        ++wrong[t];
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// Connections left idle, more than the decoder keeps, can't shut out a client that has work.
TEST_F(DecoderProcess, IdleConnectionsCantTakeEveryPlace) {
    ASSERT_GT(StartDecoder(), 0);
    ASSERT_TRUE(WaitUntil([this] { return EndpointAnswers(); }, 5s));
    std::vector<platform::LocalSocket> idle;
    for (int i = 0; i < 40; ++i) {
        if (i % 8 == 7) std::this_thread::sleep_for(50ms);  // within the endpoint's backlog
        idle.push_back(platform::ConnectToEndpoint(GetDecoderEndpointPath(Folder())));
        ASSERT_TRUE(idle.back().IsOpen()) << i;
    }
    std::this_thread::sleep_for(200ms);  // all accepted before the client comes
    for (std::uint32_t key = 1; key <= 3; ++key) {
        auto block = NoiseBytes(700, key);
        const auto plain = block;
        pstcrypt::CyclicEncode(block.data(), block.size(), key);
        EXPECT_TRUE(DecodeCyclicViaHelper(block.data(), block.size(), key)) << key;
        EXPECT_EQ(block, plain) << key;
    }
}

TEST_F(DecoderProcess, ADecoderThatEndedIsStartedAgain) {
    auto block = NoiseBytes(1000, 5);
    const auto plain = block;
    pstcrypt::CyclicEncode(block.data(), block.size(), 77);
    ASSERT_TRUE(DecodeCyclicViaHelper(block.data(), block.size(), 77));
    ASSERT_TRUE(SendAppClosingToDecoder());
    ASSERT_TRUE(WaitUntil([this] { return !EndpointAnswers(); }, 5s));

    pstcrypt::CyclicEncode(block.data(), block.size(), 77);
    EXPECT_TRUE(DecodeCyclicViaHelper(block.data(), block.size(), 77));
    EXPECT_EQ(block, plain);
}

TEST_F(DecoderProcess, MissingOrSilentProgramFailsCleanly) {
    testsupport::TempFolder emptyFolder;
    UseProgramFolder(emptyFolder.Path());
    std::vector<std::uint8_t> block(512, 0x11);
    std::vector<std::uint8_t> inflated(5, 1);
    const auto stream = Compress(TextBytes(100));

    // A missing program: the start fails at once, each time.
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(DecodeCyclicViaHelper(block.data(), block.size(), 1));
    EXPECT_FALSE(InflateViaHelper(stream.data(), stream.size(), inflated));
    EXPECT_FALSE(EnsureHelperRunning());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(block, std::vector<std::uint8_t>(512, 0x11));
    EXPECT_TRUE(inflated.empty());

    // A program that never offers the endpoint: the client gives up after its look-ups.
    const std::string script = "#!/bin/sh\nexec sleep 3\n";
    const std::wstring silent =
        emptyFolder.WriteFile(DecoderProgramName, std::vector<std::uint8_t>(script.begin(), script.end()));
    ASSERT_EQ(::chmod(platform::Utf8FromWide(silent).c_str(), 0700), 0);
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(DecodeCyclicViaHelper(block.data(), block.size(), 1));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 1500ms);
    EXPECT_LT(waited, 6s);
    EXPECT_EQ(block, std::vector<std::uint8_t>(512, 0x11));
}

}  // namespace
