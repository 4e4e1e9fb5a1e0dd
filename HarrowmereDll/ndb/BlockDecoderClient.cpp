// The client keeps one connection to the decoder's endpoint and an exchange file of its own
// (named by a random id, made with O_EXCL) open. Blocks go in batches: the request file is
// written, the request sent, and the answer file read back only when the decoder answered that
// it served the batch and the file holds exactly the announced length; the file is emptied
// afterwards either way. As no other client uses the file, no lock is taken. A connection that
// turns out to be dead (the decoder ended since the last request) is replaced once, starting the
// decoder again.
#include "HarrowmereDll/ndb/BlockDecoderClient.h"

#include <sys/random.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>

#include "platform/CopyData.h"
#include "platform/ExchangeFile.h"
#include "platform/Files.h"
#include "platform/LocalEndpoint.h"
#include "platform/Paths.h"
#include "platform/ProgramStart.h"
#include "platform/Text.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Transfer = platform::LocalSocket::Transfer;

// A batch takes well under a few milliseconds; this bounds a decoder that hangs.
constexpr auto kAnswerTimeout = std::chrono::seconds(30);
// After a start the endpoint is looked for every millisecond for the first 50 ms (a decoder is
// up in well under that, and a doubling pause would have it wait up to as long again), then
// after pauses that double to at most 100 ms, for about two seconds in all.
constexpr auto kLookupTime = std::chrono::milliseconds(2000);
constexpr auto kQuickLookupTime = std::chrono::milliseconds(50);
constexpr auto kFirstLookupPause = std::chrono::milliseconds(1);
constexpr auto kLongestLookupPause = std::chrono::milliseconds(100);
// A start that meets a copy of the decoder which is just ending is repeated this often.
constexpr int kMaxRestarts = 3;
// Attempts at an exchange file name of this client's own.
constexpr int kFileNameAttempts = 8;

// Request statistics live outside the channel as plain atomic counters, which need no
// destruction: the report written when the library is unloaded reads them after the channel
// itself may already have been destroyed.
constinit std::atomic<std::uint64_t> g_requestCount{0};
constinit std::atomic<std::uint64_t> g_requestNanoseconds{0};
constinit std::atomic<std::uint64_t> g_blockCount{0};
// Requests that found no decoder to answer them (as against blocks the decoder refused).
constinit std::atomic<std::uint64_t> g_unreachableCount{0};

// A block the decoder would refuse is not sent.
bool IsSendable(const DecoderJob& job) {
    return !job.stored.empty() && job.stored.size() <= kMaxDecoderBlockLength &&
           (job.job == BatchJob::Cyclic || job.job == BatchJob::Inflate);
}

// A batch being filled, within the batch bounds: its blocks, their stored bytes and the room
// their answer may take.
class CBatchFill {
public:
    explicit CBatchFill(std::size_t maxBlocks) : m_maxBlocks(maxBlocks) {}

    bool IsFull() const { return m_jobs.size() >= m_maxBlocks; }
    // Adds the job when it fits what is left of the bounds.
    bool Take(DecoderJob& job) {
        const std::size_t room = BatchAnswerRoom(job.job, job.stored.size());
        if (IsFull() || m_stored + job.stored.size() > kMaxBatchStoredBytes ||
            m_answerRoom + room > kMaxBatchAnswerBytes)
            return false;
        m_stored += job.stored.size();
        m_answerRoom += room;
        m_jobs.push_back(&job);
        return true;
    }
    std::vector<DecoderJob*>& Jobs() { return m_jobs; }

private:
    std::size_t m_maxBlocks;
    std::size_t m_stored = 0;
    std::size_t m_answerRoom = 0;
    std::vector<DecoderJob*> m_jobs;
};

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

    ~CDecoderChannel() { Disconnect(); }

    bool EnsureRunning() {
        std::lock_guard guard(m_lock);
        if (m_connection.IsOpen() && !m_connection.PeerHasClosed()) return true;
        return StartAndConnect();
    }

    // Sends the batch and leaves its answer to be taken later (see SendBlocksToHelper).
    void Send(const std::shared_ptr<DecoderBatch>& batch) {
        const auto start = Clock::now();
        std::lock_guard guard(m_lock);
        TakeAnswerInFlightLocked();
        CBatchFill sendable(m_batchBlocks);
        for (DecoderJob& job : batch->jobs) {
            job.served = false;
            job.decoded.clear();
            if (IsSendable(job)) sendable.Take(job);
        }
        if (!sendable.Jobs().empty() && SendLocked(sendable.Jobs())) {
            m_inFlight = batch;
            m_inFlightJobs = std::move(sendable.Jobs());
        }
        CountRequestTime(start);
    }

    void Finish(DecoderBatch& batch) {
        const auto start = Clock::now();
        std::lock_guard guard(m_lock);
        if (m_inFlight.get() != &batch) return;
        TakeAnswerInFlightLocked();
        CountRequestTime(start);
    }

    // Serves the jobs in batches within the bounds; jobs not served are left so.
    void Decode(std::span<DecoderJob> jobs) {
        std::size_t next = 0;
        while (next < jobs.size()) {
            std::size_t end = next;
            CBatchFill batch(m_batchBlocks);
            for (; end < jobs.size() && !batch.IsFull(); ++end) {
                DecoderJob& job = jobs[end];
                job.served = false;
                job.decoded.clear();
                if (IsSendable(job) && !batch.Take(job)) break;
            }
            // A batch that an earlier decoder refused for its size goes again in smaller ones.
            if (!batch.Jobs().empty() && !Exchange(batch.Jobs())) continue;
            next = end;
        }
    }

private:
    enum class Outcome { Served, Refused, NoAnswer, PeerGone };

    // False when the batch was refused for having more blocks than the decoder takes: it is to
    // be sent again in batches it takes.
    bool Exchange(const std::vector<DecoderJob*>& batch) {
        const auto start = Clock::now();
        std::lock_guard guard(m_lock);
        TakeAnswerInFlightLocked();
        bool unreachable = false;
        const std::size_t blocksTaken = m_batchBlocks;
        ExchangeLocked(batch, unreachable);
        if (unreachable) g_unreachableCount.fetch_add(1, std::memory_order_relaxed);
        g_requestCount.fetch_add(1, std::memory_order_relaxed);
        g_blockCount.fetch_add(batch.size(), std::memory_order_relaxed);
        CountRequestTime(start);
        return m_batchBlocks >= blocksTaken;
    }

    // A decoder of an earlier version refuses batches of more blocks than it took: this
    // connection's batches keep to that from then on.
    void NoteRefusal(std::size_t blocks) {
        if (blocks > kEarlierMaxBatchBlocks && !m_batchFile.IsRemoved())
            m_batchBlocks = kEarlierMaxBatchBlocks;
    }

    static void CountRequestTime(Clock::time_point start) {
        g_requestNanoseconds.fetch_add(
            static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count()),
            std::memory_order_relaxed);
    }

    // The request file of the batch, as pieces that point into the jobs' stored bytes.
    void EncodeRequestLocked(const std::vector<DecoderJob*>& batch) {
        m_requestBlocks.clear();
        for (const DecoderJob* job : batch) m_requestBlocks.push_back({job->job, job->key, job->stored});
        m_requestLength = EncodeBatchRequest(m_requestBlocks, m_requestHeads, m_requestPieces);
    }

    // The first half of an exchange: the request file written and the request sent. False when
    // it could not be sent (no decoder, or the file can't be had); the batch is then not served,
    // and its blocks are decoded when they are read.
    bool SendLocked(const std::vector<DecoderJob*>& batch) {
        EncodeRequestLocked(batch);
        for (int attempt = 0; attempt < 2; ++attempt) {
            // A decoder that ended since the last exchange is started again before, not found gone after.
            if (m_connection.IsOpen() && m_connection.PeerHasClosed()) Disconnect();
            if (!m_connection.IsOpen() && !StartAndConnect()) return false;
            if (!OpenBatchFile()) {
                Disconnect();  // the runtime folder is gone or changed: find the decoder anew
                continue;
            }
            m_inFlightPayload.fileId = m_batchFileId;
            m_inFlightPayload.count = static_cast<std::uint32_t>(batch.size());
            m_inFlightPayload.length = static_cast<std::uint32_t>(m_requestLength);
            const Transfer sent =
                m_batchFile.Replace(m_requestPieces)
                    ? platform::WriteCopyDataFrame(
                          m_connection, {COPYDATA_DECODE_BATCH, m_inFlightPayload.ToBytes()}, kAnswerTimeout)
                    : Transfer::Failed;
            if (sent == Transfer::Complete) {
                g_requestCount.fetch_add(1, std::memory_order_relaxed);
                g_blockCount.fetch_add(batch.size(), std::memory_order_relaxed);
                return true;
            }
            m_batchFile.Empty();
            Disconnect();
            if (sent != Transfer::PeerGone) return false;
        }
        return false;
    }

    // The second half of the exchange of the batch in flight, if there is one.
    void TakeAnswerInFlightLocked() {
        if (!m_inFlight) return;
        const std::shared_ptr<DecoderBatch> batch = std::move(m_inFlight);  // holds the jobs below
        const std::vector<DecoderJob*> jobs = std::move(m_inFlightJobs);
        m_inFlight.reset();
        m_inFlightJobs.clear();
        platform::CopyDataFrame answer;
        const Transfer got = platform::ReadCopyDataFrame(m_connection, answer, kAnswerTimeout);
        const Outcome outcome = got == Transfer::Complete   ? TakeAnswer(m_inFlightPayload, answer, jobs)
                                : got == Transfer::PeerGone ? Outcome::PeerGone
                                                            : Outcome::NoAnswer;
        m_batchFile.Empty();
        if (outcome == Outcome::Refused) NoteRefusal(jobs.size());
        if (outcome == Outcome::PeerGone || outcome == Outcome::NoAnswer ||
            (outcome == Outcome::Refused && m_batchFile.IsRemoved()))
            Disconnect();
    }

    // `unreachable` says whether no decoder answered at all (none could be started or reached,
    // or it did not answer in time).
    void ExchangeLocked(const std::vector<DecoderJob*>& batch, bool& unreachable) {
        unreachable = true;
        EncodeRequestLocked(batch);
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!m_connection.IsOpen() && !StartAndConnect()) return;
            if (!OpenBatchFile()) {
                Disconnect();  // the runtime folder is gone or changed: find the decoder anew
                continue;
            }
            const Outcome outcome = ExchangeOnce(batch);
            m_batchFile.Empty();
            if (outcome == Outcome::PeerGone) {
                Disconnect();  // the decoder had ended: start it again
                continue;
            }
            if (outcome == Outcome::Refused) NoteRefusal(batch.size());
            // No answer in time leaves the connection in an unknown state; a refusal because the
            // exchange file was removed means the folder must be found anew.
            if (outcome == Outcome::NoAnswer || (outcome == Outcome::Refused && m_batchFile.IsRemoved()))
                Disconnect();
            unreachable = outcome == Outcome::NoAnswer;
            return;
        }
    }

    Outcome ExchangeOnce(const std::vector<DecoderJob*>& batch) {
        if (!m_batchFile.Replace(m_requestPieces)) return Outcome::Refused;
        ST_BATCH_REQUEST payload;
        payload.fileId = m_batchFileId;
        payload.count = static_cast<std::uint32_t>(batch.size());
        payload.length = static_cast<std::uint32_t>(m_requestLength);
        platform::CopyDataFrame answer;
        const Transfer sent = platform::SendCopyData(m_connection, {COPYDATA_DECODE_BATCH, payload.ToBytes()},
                                                     answer, kAnswerTimeout);
        if (sent == Transfer::PeerGone) return Outcome::PeerGone;
        if (sent != Transfer::Complete) return Outcome::NoAnswer;
        return TakeAnswer(payload, answer, batch);
    }

    // Fills the jobs from the decoder's answer to the request, when it served it as asked.
    Outcome TakeAnswer(const ST_BATCH_REQUEST& payload, const platform::CopyDataFrame& answer,
                       const std::vector<DecoderJob*>& batch) {
        ST_BATCH_REQUEST answered;
        std::vector<BatchResult> results;
        if (answer.value != DECODER_REQUEST_SERVED ||
            !ST_BATCH_REQUEST::FromBytes(answer.payload, answered) || answered.fileId != payload.fileId ||
            answered.count != payload.count ||
            !m_batchFile.ReadExactly(answered.length, kMaxBatchAnswerBytes, m_answer) ||
            !ParseBatchAnswer(m_answer, answered.count, results)) {
            return Outcome::Refused;
        }
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (!results[i].served) continue;
            batch[i]->served = true;
            batch[i]->decoded.assign(results[i].bytes.begin(), results[i].bytes.end());
        }
        return Outcome::Served;
    }

    // This client's exchange file in the current runtime folder, made when the connection is.
    bool OpenBatchFile() {
        if (m_batchFile.IsOpen()) return true;
        for (int attempt = 0; attempt < kFileNameAttempts; ++attempt) {
            std::uint64_t id = 0;
            if (::getrandom(&id, sizeof id, 0) != static_cast<ssize_t>(sizeof id)) return false;
            const std::wstring path = GetBatchDataPath(m_folder, id);
            if (m_batchFile.Open(path, platform::ExchangeFile::Mode::CreateNew)) {
                m_batchFileId = id;
                m_batchPath = path;
                return true;
            }
        }
        return false;
    }

    void Disconnect() {
        // A batch in flight has no answer to come: it stays unserved.
        m_inFlight.reset();
        m_inFlightJobs.clear();
        m_connection.Close();
        if (m_batchFile.IsOpen()) {
            m_batchFile.Close();
            platform::DeleteFileAt(m_batchPath);
        }
    }

    bool Connect() {
        Disconnect();
        m_batchBlocks = kMaxBatchBlocks;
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
        const auto started = Clock::now();
        const auto deadline = started + kLookupTime;
        for (auto pause = kFirstLookupPause; Clock::now() < deadline;
             pause = Clock::now() - started < kQuickLookupTime
                         ? pause
                         : std::min<std::chrono::milliseconds>(2 * pause, kLongestLookupPause)) {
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
    platform::ExchangeFile m_batchFile;
    std::uint64_t m_batchFileId = 0;
    std::wstring m_batchPath;
    // The request file, as entry headers and pieces to write; reused between requests.
    std::vector<BatchBlock> m_requestBlocks;
    std::vector<std::uint8_t> m_requestHeads;
    std::vector<std::span<const std::uint8_t>> m_requestPieces;
    std::size_t m_requestLength = 0;
    std::vector<std::uint8_t> m_answer;  // the answer file, reused between requests
    // The batch sent whose answer has not been taken yet, its jobs that were sent, and the request.
    std::shared_ptr<DecoderBatch> m_inFlight;
    std::vector<DecoderJob*> m_inFlightJobs;
    ST_BATCH_REQUEST m_inFlightPayload;
    // The most blocks a batch carries to the decoder of this connection.
    std::atomic<std::size_t> m_batchBlocks{kMaxBatchBlocks};
    int m_startedPid = -1;  // the decoder this process started last, until its end is collected
};

}  // namespace

void DecodeBlocksViaHelper(std::span<DecoderJob> jobs) { CDecoderChannel::Instance().Decode(jobs); }

void SendBlocksToHelper(const std::shared_ptr<DecoderBatch>& batch) {
    if (batch) CDecoderChannel::Instance().Send(batch);
}

void FinishBlocksViaHelper(DecoderBatch& batch) { CDecoderChannel::Instance().Finish(batch); }

bool DecodeCyclicViaHelper(std::uint8_t* buffer, std::size_t length, std::uint32_t key) {
    if (buffer == nullptr || length == 0 || length > kMaxDecoderBlockLength) return false;
    DecoderJob job{BatchJob::Cyclic, key, {buffer, length}, false, {}};
    DecodeBlocksViaHelper({&job, 1});
    if (!job.served || job.decoded.size() != length) return false;
    std::copy(job.decoded.begin(), job.decoded.end(), buffer);
    return true;
}

bool InflateViaHelper(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& inflated) {
    inflated.clear();
    if (data == nullptr || length == 0 || length > kMaxDecoderBlockLength) return false;
    DecoderJob job{BatchJob::Inflate, 0, {data, length}, false, {}};
    DecodeBlocksViaHelper({&job, 1});
    if (!job.served) return false;
    inflated = std::move(job.decoded);
    return true;
}

bool EnsureHelperRunning() { return CDecoderChannel::Instance().EnsureRunning(); }

std::uint64_t GetDecoderUnreachableCount() { return g_unreachableCount.load(std::memory_order_relaxed); }

DecoderRequestStats GetDecoderRequestStats() {
    return {g_requestCount.load(std::memory_order_relaxed),
            g_requestNanoseconds.load(std::memory_order_relaxed),
            g_blockCount.load(std::memory_order_relaxed)};
}

namespace {

// For the developers' store walker, which loads the library by name and so can't call into it
// beyond its exports: when QUINTARO_DECODER_STATS names a file, the request count and the time
// spent in requests (seconds) and the blocks they carried are written there when the library is
// unloaded.
struct DecoderStatsReport {
    ~DecoderStatsReport() {
        const char* path = std::getenv("QUINTARO_DECODER_STATS");
        if (path == nullptr || *path == '\0') return;
        const DecoderRequestStats stats = GetDecoderRequestStats();
        if (FILE* out = std::fopen(path, "w")) {
            std::fprintf(out, "%llu\t%.6f\t%llu\n", static_cast<unsigned long long>(stats.requests),
                         static_cast<double>(stats.nanoseconds) / 1e9,
                         static_cast<unsigned long long>(stats.blocks));
            std::fclose(out);
        }
    }
} g_decoderStatsReport;

}  // namespace
