// The client keeps one connection to the decoder's endpoint and its two exchange files open.
// Each request writes the block to the job's exchange file under the file's lock, sends the
// request, and reads the result back only when the decoder answered that it served it and the
// file holds exactly the announced length; the file is emptied afterwards either way. A
// connection that turns out to be dead (the decoder ended since the last request) is replaced
// once, starting the decoder again.
#include "HarrowmereDll/ndb/BlockDecoderClient.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>

#include "platform/CopyData.h"
#include "platform/ExchangeFile.h"
#include "platform/LocalEndpoint.h"
#include "platform/Paths.h"
#include "platform/ProgramStart.h"
#include "platform/Text.h"
#include "shared/BlockDecoderProtocol.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Transfer = platform::LocalSocket::Transfer;

// A 64 KB job takes well under a millisecond; these bound a decoder or client that hangs.
constexpr auto kAnswerTimeout = std::chrono::seconds(30);
constexpr auto kFileLockTimeout = std::chrono::seconds(35);
// After a start the endpoint is looked for after pauses that double from 1 ms
// to at most 100 ms, for about two seconds in all: a decoder that is up in a few milliseconds is
// found without waiting out a fixed pause.
constexpr auto kLookupTime = std::chrono::milliseconds(2000);
constexpr auto kFirstLookupPause = std::chrono::milliseconds(1);
constexpr auto kLongestLookupPause = std::chrono::milliseconds(100);
// A start that meets a copy of the decoder which is just ending is repeated this often.
constexpr int kMaxRestarts = 3;

// Gives the length the answer announces for the exchange file; false when the answer is unusable.
using ResultLength = bool (*)(std::span<const std::uint8_t> payload, std::size_t sentLength,
                              std::size_t& length);

bool CyclicResultLength(std::span<const std::uint8_t> payload, std::size_t sentLength, std::size_t& length) {
    ST_DECRYPT_REQUEST answer;
    if (!ST_DECRYPT_REQUEST::FromBytes(payload, answer) || answer.result != 0 ||
        answer.length != sentLength) {
        return false;
    }
    length = answer.length;
    return true;
}

bool InflateResultLength(std::span<const std::uint8_t> payload, std::size_t, std::size_t& length) {
    ST_ZIP_REQUEST answer;
    if (!ST_ZIP_REQUEST::FromBytes(payload, answer) || answer.length > kMaxDecoderBlockLength) return false;
    length = answer.length;
    return true;
}

// Request statistics live outside the channel as plain atomic counters, which need no
// destruction: the report written when the library is unloaded reads them after the channel
// itself may already have been destroyed.
constinit std::atomic<std::uint64_t> g_requestCount{0};
constinit std::atomic<std::uint64_t> g_requestNanoseconds{0};
// Requests that found no decoder to answer them (as against blocks the decoder refused).
constinit std::atomic<std::uint64_t> g_unreachableCount{0};

std::wstring DecoderProgramPath() {
    const char* configured = std::getenv("QUINTARO_DECODER_FOLDER");
    std::wstring folder;
    if (configured != nullptr && *configured != '\0') {
        folder = platform::WideFromUtf8(configured);
    } else {
        folder = platform::ParentFolder(
            platform::ModulePathOf(reinterpret_cast<const void*>(&EnsureHelperRunning)));
    }
    return folder.empty() ? std::wstring() : platform::JoinPath(folder, DecoderProgramName);
}

class CDecoderChannel {
public:
    static CDecoderChannel& Instance() {
        static CDecoderChannel channel;
        return channel;
    }

    bool EnsureRunning() {
        std::lock_guard guard(m_lock);
        if (m_connection.IsOpen() && !m_connection.PeerHasClosed()) return true;
        return StartAndConnect();
    }

    enum class Job { Cyclic, Inflate };

    // One request: the input goes out through the job's exchange file, the result comes back in it.
    bool Exchange(Job job, std::span<const std::uint8_t> input, const std::vector<std::uint8_t>& payload,
                  ResultLength resultLength, std::vector<std::uint8_t>& output) {
        const auto start = Clock::now();
        std::lock_guard guard(m_lock);
        bool unreachable = false;
        const bool served = ExchangeLocked(job, input, payload, resultLength, output, unreachable);
        if (!served) output.clear();
        if (unreachable) g_unreachableCount.fetch_add(1, std::memory_order_relaxed);
        g_requestCount.fetch_add(1, std::memory_order_relaxed);
        g_requestNanoseconds.fetch_add(
            static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count()),
            std::memory_order_relaxed);
        return served;
    }

private:
    enum class Outcome { Served, Refused, NoAnswer, PeerGone };

    // False when the block was not served; `unreachable` then says whether no decoder answered
    // at all (none could be started or reached, or it did not answer in time).
    bool ExchangeLocked(Job job, std::span<const std::uint8_t> input,
                        const std::vector<std::uint8_t>& payload, ResultLength resultLength,
                        std::vector<std::uint8_t>& output, bool& unreachable) {
        const std::uint32_t code = job == Job::Cyclic ? COPYDATA_DECODE_CYCLIC : COPYDATA_INFLATE;
        unreachable = true;
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!m_connection.IsOpen() && !StartAndConnect()) return false;
            platform::ExchangeFile* file = OpenExchangeFile(job);
            if (file == nullptr) {
                Disconnect();  // the runtime folder is gone or changed: find the decoder anew
                continue;
            }
            if (!file->Lock(kFileLockTimeout)) return false;
            const Outcome outcome = ExchangeOnce(*file, code, input, payload, resultLength, output);
            file->Empty();
            file->Unlock();
            if (outcome == Outcome::PeerGone) {
                Disconnect();  // the decoder had ended: start it again
                continue;
            }
            // No answer in time leaves the connection in an unknown state; a refusal because the
            // exchange file was removed means the folder must be found anew.
            if (outcome == Outcome::NoAnswer || (outcome == Outcome::Refused && file->IsRemoved()))
                Disconnect();
            unreachable = outcome == Outcome::NoAnswer;
            return outcome == Outcome::Served;
        }
        return false;
    }

    Outcome ExchangeOnce(platform::ExchangeFile& file, std::uint32_t code,
                         std::span<const std::uint8_t> input, const std::vector<std::uint8_t>& payload,
                         ResultLength resultLength, std::vector<std::uint8_t>& output) {
        if (!file.Replace(input)) return Outcome::Refused;
        platform::CopyDataFrame answer;
        const Transfer sent = platform::SendCopyData(m_connection, {code, payload}, answer, kAnswerTimeout);
        if (sent == Transfer::PeerGone) return Outcome::PeerGone;
        if (sent != Transfer::Complete) return Outcome::NoAnswer;
        std::size_t length = 0;
        const bool served = answer.value == DECODER_REQUEST_SERVED &&
                            resultLength(answer.payload, input.size(), length) &&
                            file.ReadExactly(length, kMaxDecoderBlockLength, output);
        return served ? Outcome::Served : Outcome::Refused;
    }

    // The exchange file of the current runtime folder, kept open while the connection lasts.
    platform::ExchangeFile* OpenExchangeFile(Job job) {
        platform::ExchangeFile& file = job == Job::Cyclic ? m_decryptFile : m_zipFile;
        const wchar_t* fileName = job == Job::Cyclic ? DecryptExchangeFile : ZipExchangeFile;
        if (!file.IsOpen() &&
            !file.Open(platform::JoinPath(m_folder, fileName), platform::ExchangeFile::Mode::CreateOrOpen)) {
            return nullptr;
        }
        return &file;
    }

    void Disconnect() {
        m_connection.Close();
        m_decryptFile.Close();
        m_zipFile.Close();
    }

    bool Connect() {
        Disconnect();
        m_folder = GetDecoderRuntimeFolder();
        if (m_folder.empty()) return false;
        m_connection = platform::ConnectToEndpoint(GetDecoderEndpointPath(m_folder));
        return m_connection.IsOpen();
    }

    // The decoder outlives this process and serves others, so it gets nothing of this
    // process's environment (such as a temporary folder meant for this process alone) but the
    // runtime folder where it is looked for, and sanitizer settings in builds that use them.
    bool StartProgram() {
        const std::wstring program = DecoderProgramPath();
        if (program.empty()) return false;
        int error = 0;
        m_startedPid = platform::StartDetachedProgram(program, {L"--runtime-folder", m_folder},
                                                      SanitizerSettings(), error);
        return m_startedPid > 0;
    }

    static std::vector<std::wstring> SanitizerSettings() {
        std::vector<std::wstring> settings;
        for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
            const std::string_view entry(*variable);
            const std::string_view name = entry.substr(0, entry.find('='));
            if (name.ends_with("SAN_OPTIONS")) settings.push_back(platform::WideFromUtf8(std::string(entry)));
        }
        return settings;
    }

    // Collects the exit status of a decoder started earlier that has ended since.
    void ForgetEndedProgram() {
        int exitCode = 0;
        if (m_startedPid > 0 && platform::ProgramHasEnded(m_startedPid, exitCode)) m_startedPid = -1;
    }

    bool StartAndConnect() {
        if (Connect()) return true;
        if (m_folder.empty()) return false;
        ForgetEndedProgram();
        if (!StartProgram()) return false;
        int restarts = 0;
        const auto deadline = Clock::now() + kLookupTime;
        for (auto pause = kFirstLookupPause; Clock::now() < deadline;
             pause = std::min<std::chrono::milliseconds>(2 * pause, kLongestLookupPause)) {
            std::this_thread::sleep_for(pause);
            if (Connect()) return true;
            int exitCode = 0;
            if (platform::ProgramHasEnded(m_startedPid, exitCode)) {
                m_startedPid = -1;
                // A copy that is just ending still holds the single-instance guard for a moment.
                const bool retry = exitCode == DECODER_EXIT_ALREADY_RUNNING && ++restarts <= kMaxRestarts;
                if (!retry || !StartProgram()) return Connect();
                pause = kLongestLookupPause;  // give the ending copy time to let go
            }
        }
        return false;
    }

    std::mutex m_lock;
    platform::LocalSocket m_connection;
    std::wstring m_folder;  // the runtime folder of the current connection
    platform::ExchangeFile m_decryptFile;
    platform::ExchangeFile m_zipFile;
    int m_startedPid = -1;  // the decoder this process started last, until its end is collected
};

}  // namespace

bool DecodeCyclicViaHelper(std::uint8_t* buffer, std::size_t length, std::uint32_t key) {
    if (buffer == nullptr || length == 0 || length > kMaxDecoderBlockLength) return false;
    ST_DECRYPT_REQUEST request;
    request.length = static_cast<std::uint32_t>(length);
    request.key = key;
    std::vector<std::uint8_t> decoded;
    if (!CDecoderChannel::Instance().Exchange(CDecoderChannel::Job::Cyclic, {buffer, length},
                                              request.ToBytes(), &CyclicResultLength, decoded)) {
        return false;
    }
    std::copy(decoded.begin(), decoded.end(), buffer);
    return true;
}

bool InflateViaHelper(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& inflated) {
    inflated.clear();
    if (data == nullptr || length == 0 || length > kMaxDecoderBlockLength) return false;
    ST_ZIP_REQUEST request;
    request.length = static_cast<std::uint32_t>(length);
    return CDecoderChannel::Instance().Exchange(CDecoderChannel::Job::Inflate, {data, length},
                                                request.ToBytes(), &InflateResultLength, inflated);
}

bool EnsureHelperRunning() { return CDecoderChannel::Instance().EnsureRunning(); }

std::uint64_t GetDecoderUnreachableCount() { return g_unreachableCount.load(std::memory_order_relaxed); }

DecoderRequestStats GetDecoderRequestStats() {
    return {g_requestCount.load(std::memory_order_relaxed),
            g_requestNanoseconds.load(std::memory_order_relaxed)};
}

namespace {

// For the developers' store walker, which loads the library by name and so can't call into it
// beyond its exports: when QUINTARO_DECODER_STATS names a file, the request count and the time
// spent in requests (seconds) are written there when the library is unloaded.
struct DecoderStatsReport {
    ~DecoderStatsReport() {
        const char* path = std::getenv("QUINTARO_DECODER_STATS");
        if (path == nullptr || *path == '\0') return;
        const DecoderRequestStats stats = GetDecoderRequestStats();
        if (FILE* out = std::fopen(path, "w")) {
            std::fprintf(out, "%llu\t%.6f\n", static_cast<unsigned long long>(stats.requests),
                         static_cast<double>(stats.nanoseconds) / 1e9);
            std::fclose(out);
        }
    }
} g_decoderStatsReport;

}  // namespace
