// store_sweep: the mutation sweep. It damages copies of the small store fixtures in deterministic
// ways (tests/sweep/StoreMutation.h) and has the store walker walk each one completely, saving
// every attachment, in normal and in deep mode, in a child process under address-space, CPU and
// wall-clock limits. A walk passes when it ends in time within the memory bound, either done
// (damage skipped as data, the attachments it saved within what a run may read from a store of
// that size) or refused with the library's error text. It prints one table by kind of damage and ends with
// "N passed, N failed"; the exit status is 1 when any walk failed.
//
// Usage: store_sweep --walker PATH [--fixtures DIR] [--max-size BYTES] [--include NAME]...
//          [--mutations N] [--first N] [--seed N] [--jobs N] [--timeout-ms N] [--memory-mb N]
//          [--inputs DIR] [--keep DIR]
// --inputs walks every file of DIR as it is (both modes) instead of mutating fixtures; --keep
// copies every input whose walk failed into DIR.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/model/RunOutputBudget.h"
#include "platform/NamedMutex.h"
#include "platform/Text.h"
#include "shared/BlockDecoderProtocol.h"
#include "tests/sweep/ChildRun.h"
#include "tests/sweep/StoreMutation.h"

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

constexpr int kWalkerExitDone = 0;
constexpr int kWalkerExitItemsFailed = 6;  // done, with items of the damaged store not saved
constexpr int kWalkerExitNotOpened = 2;

struct Options {
    std::string walker;
    std::string fixtures;
    std::uintmax_t maxSize = 300000;
    std::vector<std::string> include;
    std::uint64_t mutations = 600;
    std::uint64_t first = 0;
    std::uint64_t seed = 1;
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    // Each walk of a small store takes well under a second; the sanitizers slow it down tenfold.
    int timeoutMs = kSanitized ? 30000 : 5000;
    std::uint64_t memoryMb = kSanitized ? 1024 : 256;
    std::string inputs;
    std::string keep;
};

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return false;
        const std::string value = argv[++i];
        if (arg == "--walker")
            o.walker = value;
        else if (arg == "--fixtures")
            o.fixtures = value;
        else if (arg == "--max-size")
            o.maxSize = std::stoull(value);
        else if (arg == "--include")
            o.include.push_back(value);
        else if (arg == "--mutations")
            o.mutations = std::stoull(value);
        else if (arg == "--first")
            o.first = std::stoull(value);
        else if (arg == "--seed")
            o.seed = std::stoull(value);
        else if (arg == "--jobs")
            o.jobs = static_cast<unsigned>(std::max(1ull, std::stoull(value)));
        else if (arg == "--timeout-ms")
            o.timeoutMs = std::stoi(value);
        else if (arg == "--memory-mb")
            o.memoryMb = std::stoull(value);
        else if (arg == "--inputs")
            o.inputs = value;
        else if (arg == "--keep")
            o.keep = value;
        else
            return false;
    }
    return !o.walker.empty() && (!o.fixtures.empty() || !o.inputs.empty());
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stores to walk: the fixtures up to the size bound plus the named ones, or the input files.
std::vector<fs::path> Sources(const Options& o) {
    std::vector<fs::path> sources;
    const fs::path folder = o.inputs.empty() ? fs::path(o.fixtures) : fs::path(o.inputs);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file()) continue;
        const std::string ext = entry.path().extension().string();
        const bool store = ext == ".pst" || ext == ".ost";
        const bool named = std::find(o.include.begin(), o.include.end(), entry.path().filename().string()) !=
                           o.include.end();
        if (!o.inputs.empty() || named || (store && entry.file_size() <= o.maxSize))
            sources.push_back(entry.path());
    }
    std::sort(sources.begin(), sources.end());
    return sources;
}

// One walk: which source, which damage, which mode.
struct Job {
    std::size_t source = 0;
    std::uint64_t number = 0;  // mutation number
    bool mutated = true;
    bool deep = false;
    sweep::Mutation mutation;
    fs::path input;
    fs::path out;
    fs::path err;
    fs::path temp;
};

struct Tally {
    std::size_t walks = 0, done = 0, refused = 0, crashes = 0, hangs = 0, overMemory = 0, otherFailures = 0;
    double longest = 0;
    std::uint64_t peakKb = 0;
    std::size_t items = 0;  // messages the finished walks listed
    std::size_t Failed() const { return crashes + hangs + overMemory + otherFailures; }
    void Add(const Tally& t) {
        walks += t.walks;
        done += t.done;
        refused += t.refused;
        crashes += t.crashes;
        hangs += t.hangs;
        overMemory += t.overMemory;
        otherFailures += t.otherFailures;
        items += t.items;
        longest = std::max(longest, t.longest);
        peakKb = std::max(peakKb, t.peakKb);
    }
};

// The message count of the walker's summary line ("S folders messages attachments bytes seconds").
std::size_t MessagesWalked(const std::string& out) {
    const auto at = out.rfind("S\t");
    if (at == std::string::npos) return 0;
    unsigned long folders = 0, messages = 0;
    return std::sscanf(out.c_str() + at, "S\t%lu\t%lu", &folders, &messages) == 2 ? messages : 0;
}

// The walker's "work folder: at most N bytes" (0 when it did not say).
std::uint64_t WorkFolderPeak(const std::string& err) {
    const auto at = err.find("work folder: at most ");
    unsigned long long bytes = 0;
    return at != std::string::npos && std::sscanf(err.c_str() + at, "work folder: at most %llu", &bytes) == 1
               ? bytes
               : 0;
}

// The bytes of the files below the folder.
std::uint64_t BytesBelow(const fs::path& folder) {
    std::uint64_t bytes = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec)) bytes += it->file_size(ec);
    }
    return bytes;
}

// Classifies the walk; returns the failure text, empty when it passed.
std::string Judge(const Job& job, const sweep::ChildResult& r, const Options& o, Tally& t) {
    ++t.walks;
    t.longest = std::max(t.longest, r.seconds);
    t.peakKb = std::max(t.peakKb, r.peakKilobytes);
    std::string failure;
    if (r.end == sweep::ChildResult::End::TimedOut ||
        (r.end == sweep::ChildResult::End::Signaled && r.signal == SIGXCPU)) {
        ++t.hangs;
        failure = "hang";
    } else if (r.end == sweep::ChildResult::End::Signaled) {
        ++t.crashes;
        failure = "crash (signal " + std::to_string(r.signal) + ")";
    } else if (r.end != sweep::ChildResult::End::Exited) {
        ++t.otherFailures;
        failure = "walker not started";
    } else if (r.exitCode == kWalkerExitDone || r.exitCode == kWalkerExitItemsFailed) {
        ++t.done;
        t.items += MessagesWalked(ReadText(job.out));
        // The work folder never held more than a store of this size can fill it with.
        std::error_code ec;
        const std::uint64_t bound = 2 * std::max<std::uint64_t>(1 << 20, 16 * fs::file_size(job.input, ec));
        const std::uint64_t held = WorkFolderPeak(ReadText(job.err));
        if (held > bound) {
            ++t.otherFailures;
            failure = "work folder held " + std::to_string(held) + " bytes";
        }
        // The saved attachments are no more than a run may read from the store, and one value
        // more (the one that passed the allowance).
        const std::uint64_t allowed =
            CRunOutputBudget::ForStoreFile(platform::WideFromUtf8(job.input.string())).Allowance() +
            bound / 2;
        const std::uint64_t saved = BytesBelow(job.input.parent_path() / "saved");
        if (failure.empty() && saved > allowed) {
            ++t.otherFailures;
            failure = "saved " + std::to_string(saved) + " bytes";
        }
    } else if (r.exitCode == kWalkerExitNotOpened) {
        // The walker prints "cannot open store PATH: <the library's error text>" on a line of its own.
        const std::string err = ReadText(job.err);
        const auto start = err.find("cannot open store");
        const std::string line =
            start == std::string::npos ? "" : err.substr(start, err.find('\n', start) - start);
        const auto colon = line.rfind(": ");
        if (colon != std::string::npos && line.find_first_not_of(' ', colon + 2) != std::string::npos) {
            ++t.refused;
        } else {
            ++t.otherFailures;
            failure = "refused without an error text";
        }
    } else {
        ++t.otherFailures;
        failure =
            "walker exit status " + std::to_string(r.exitCode) + ": " + ReadText(job.err).substr(0, 300);
    }
    // A walk that ended by itself leaves nothing in its temporary folder.
    if (failure.empty() && r.end == sweep::ChildResult::End::Exited) {
        std::error_code ec;
        if (fs::exists(job.temp, ec) && !fs::is_empty(job.temp, ec)) {
            ++t.otherFailures;
            failure = "left " + fs::directory_iterator(job.temp, ec)->path().filename().string() +
                      " in its temporary folder";
        }
    }
    if (failure.empty() && r.peakKilobytes > o.memoryMb * 1024) {
        ++t.overMemory;
        failure = "peak memory " + std::to_string(r.peakKilobytes / 1024) + " MB";
    }
    return failure;
}

// The decoder holds its single-instance lock until it ends; its runtime folder can go after that.
void WaitForDecoderEnd() {
    for (int attempt = 0; attempt < 500; ++attempt) {
        platform::NamedMutex guard;
        if (!guard.Create(DecoderMutexName) || guard.LastError() == 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        std::fprintf(stderr, "usage: store_sweep --walker PATH (--fixtures DIR | --inputs DIR) [options]\n");
        return 2;
    }
    const std::vector<fs::path> sources = Sources(o);
    if (sources.empty()) {
        std::fprintf(stderr, "store_sweep: no stores to walk\n");
        return 2;
    }
    std::vector<std::vector<std::uint8_t>> images;
    for (const auto& source : sources) images.push_back(ReadBytes(source));

    std::string pattern = (fs::temp_directory_path() / "store-sweep-XXXXXX").string();
    const char* base = ::mkdtemp(pattern.data());
    if (base == nullptr) return 2;
    const fs::path work = base;
    // The walkers share one block decoder, started by the first that needs it, in a runtime
    // folder of the sweep's own; it is asked to end when the sweep is over.
    fs::create_directories(work / "runtime");
    fs::permissions(work / "runtime", fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (work / "runtime").c_str(), 1);

    std::vector<Job> jobs;
    if (o.inputs.empty()) {
        // Each kind in both modes per store, then the next store.
        for (std::uint64_t n = o.first; n < o.first + o.mutations; ++n) {
            Job job;
            job.number = n;
            job.source = static_cast<std::size_t>((n / (2 * sweep::kMutationKindCount)) % sources.size());
            job.deep = (n / sweep::kMutationKindCount) % 2 == 1;
            jobs.push_back(job);
        }
    } else {
        for (std::size_t s = 0; s < sources.size(); ++s) {
            for (int deep = 0; deep <= 1; ++deep) {
                Job job;
                job.source = s;
                job.mutated = false;
                job.deep = deep == 1;
                jobs.push_back(job);
            }
        }
    }

    sweep::ChildLimits limits;
    limits.wallTimeout = std::chrono::milliseconds(o.timeoutMs);
    limits.cpuSeconds = o.timeoutMs / 1000 + 1;
    limits.addressSpaceBytes = kSanitized ? 0 : (o.memoryMb + 768) << 20;  // room for stacks and libraries
    sweep::ChildPool pool(limits);

    std::map<std::string, Tally> byKind;
    std::vector<std::string> failures;
    std::size_t next = 0;
    auto startNext = [&]() {
        Job& job = jobs[next];
        const fs::path folder = work / std::to_string(next);
        fs::create_directories(folder / "tmp");
        std::vector<std::uint8_t> image = images[job.source];
        if (job.mutated) job.mutation = sweep::MutateStore(image, job.number, o.seed);
        job.input = folder / ("store" + sources[job.source].extension().string());
        job.out = folder / "out";
        job.err = folder / "err";
        job.temp = folder / "tmp";
        WriteBytes(job.input, image);
        sweep::ChildSpec spec;
        spec.arguments = {o.walker};
        if (job.deep) spec.arguments.push_back("--deep");
        spec.arguments.insert(spec.arguments.end(),
                              {"--save", (folder / "saved").string(), job.input.string()});
        spec.stdoutPath = job.out.string();
        spec.stderrPath = job.err.string();
        spec.tempFolder = job.temp.string();
        if (!pool.Start(next, spec)) {
            std::fprintf(stderr, "store_sweep: cannot start the walker\n");
            std::exit(2);
        }
        ++next;
    };
    while (next < jobs.size() || pool.Running() > 0) {
        while (next < jobs.size() && pool.Running() < o.jobs) startNext();
        sweep::ChildResult result;
        const std::size_t index = pool.WaitOne(result);
        if (index >= jobs.size()) continue;
        const Job& job = jobs[index];
        const std::string kind = job.mutated ? sweep::MutationKindName(job.mutation.kind) : "as given";
        const std::string failure = Judge(job, result, o, byKind[kind]);
        if (!failure.empty()) {
            char line[1024];
            std::snprintf(line, sizeof line,
                          "FAILED %s: %s, %s mode, mutation %llu (seed %llu): %s [%.1f s, %llu MB]",
                          failure.c_str(), sources[job.source].filename().c_str(),
                          job.deep ? "deep" : "normal", static_cast<unsigned long long>(job.number),
                          static_cast<unsigned long long>(o.seed), job.mutation.description.c_str(),
                          result.seconds, static_cast<unsigned long long>(result.peakKilobytes / 1024));
            failures.push_back(line);
            std::fprintf(stderr, "%s\n", line);
            if (!o.keep.empty()) {
                std::error_code ec;
                fs::create_directories(o.keep, ec);
                fs::copy_file(job.input,
                              fs::path(o.keep) / ("mutation-" + std::to_string(job.number) + "-" +
                                                  sources[job.source].filename().string()),
                              fs::copy_options::overwrite_existing, ec);
            }
        }
        std::error_code ec;
        fs::remove_all(work / std::to_string(index), ec);
    }
    SendAppClosingToDecoder();
    WaitForDecoderEnd();
    std::error_code ec;
    fs::remove_all(work, ec);

    std::printf(
        "store sweep: %zu walks of %zu stores (seed %llu, from mutation %llu), limits %d ms and %llu MB%s\n",
        jobs.size(), sources.size(), static_cast<unsigned long long>(o.seed),
        static_cast<unsigned long long>(o.first), o.timeoutMs, static_cast<unsigned long long>(o.memoryMb),
        kSanitized ? " (sanitizer build)" : "");
    std::printf("%-14s %7s %7s %8s %8s %6s %11s %9s %11s %9s\n", "damage", "walks", "walked", "refused",
                "crashes", "hangs", "over-memory", "messages", "longest (s)", "peak (MB)");
    Tally all;
    auto row = [](const std::string& name, const Tally& t) {
        std::printf("%-14s %7zu %7zu %8zu %8zu %6zu %11zu %9zu %11.2f %9llu\n", name.c_str(), t.walks, t.done,
                    t.refused, t.crashes, t.hangs, t.overMemory, t.items, t.longest,
                    static_cast<unsigned long long>(t.peakKb / 1024));
    };
    for (const auto& [kind, tally] : byKind) {
        row(kind, tally);
        all.Add(tally);
    }
    row("all", all);
    std::printf("%zu passed, %zu failed\n", all.walks - all.Failed(), all.Failed());
    return all.Failed() == 0 ? 0 : 1;
}
