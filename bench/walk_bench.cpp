// walk_bench: how fast the store walker walks the largest store fixtures, set against the time to
// read each file once from the page cache (the limit no reader can beat). For every store and
// mode (normal, deep) it runs the walker several times and prints one table row: the best walk
// time (the walker's own measure, from opening the store to closing it), messages walked and
// messages per second, bytes the walker read against the file size, the walker's peak resident
// memory, the best page-cache read time, walk time / read time, and the block decoder's requests
// and their share of the walk (as the walker reports them).
//
// Usage: walk_bench [--walker PATH] [--repeat N] [--largest N] [STORE...]
// Without stores it takes the N largest fixtures (default 10); the walker defaults to the
// storewalk beside this program.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Options {
    std::string walker;
    int repeat = 3;
    std::size_t largest = 10;
    std::vector<std::string> stores;
};

struct WalkRun {
    bool ok = false;
    double seconds = 0;  // the walker's own elapsed time
    unsigned long messages = 0;
    unsigned long long bytesRead = 0;
    long peakKb = 0;
    unsigned long long decoderRequests = 0;
    double decoderSeconds = 0;
};

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--walker" && i + 1 < argc)
            o.walker = argv[++i];
        else if (arg == "--repeat" && i + 1 < argc)
            o.repeat = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--largest" && i + 1 < argc)
            o.largest = static_cast<std::size_t>(std::atoi(argv[++i]));
        else if (arg.starts_with("-"))
            return false;
        else
            o.stores.push_back(arg);
    }
    if (o.walker.empty()) {
        std::error_code ec;
        o.walker = (fs::read_symlink("/proc/self/exe", ec).parent_path() / "storewalk").string();
    }
    return true;
}

std::vector<std::string> LargestFixtures(std::size_t count) {
    std::vector<std::pair<std::uintmax_t, std::string>> stores;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(QUINTARO_FIXTURE_DIR, ec)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".pst" || ext == ".ost"))
            stores.emplace_back(entry.file_size(), entry.path().string());
    }
    std::sort(stores.begin(), stores.end(), [](const auto& a, const auto& b) {
        return a.first > b.first || (a.first == b.first && a.second < b.second);
    });
    std::vector<std::string> names;
    for (std::size_t i = 0; i < stores.size() && i < count; ++i) names.push_back(stores[i].second);
    return names;
}

// One walker run; its summary line "S folders messages attachments bytes seconds" is parsed.
WalkRun RunWalker(const std::string& walker, const std::string& store, bool deep) {
    WalkRun run;
    char outPath[] = "/tmp/walk-bench-XXXXXX";
    char errPath[] = "/tmp/walk-bench-XXXXXX";
    const int out = ::mkstemp(outPath);
    const int err = ::mkstemp(errPath);
    if (out < 0 || err < 0) return run;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        std::vector<const char*> argv{walker.c_str()};
        if (deep) argv.push_back("--deep");
        argv.push_back(store.c_str());
        argv.push_back(nullptr);
        ::execv(walker.c_str(), const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid > 0) ::wait4(pid, &status, 0, &usage);
    ::close(out);
    ::close(err);
    std::ifstream in(outPath);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ifstream errIn(errPath);
    const std::string errText((std::istreambuf_iterator<char>(errIn)), std::istreambuf_iterator<char>());
    ::unlink(outPath);
    ::unlink(errPath);
    const auto decoder = errText.rfind("decoder: ");
    if (decoder != std::string::npos) {
        std::sscanf(errText.c_str() + decoder, "decoder: %llu requests, %lf s", &run.decoderRequests,
                    &run.decoderSeconds);
    }
    const auto at = text.rfind("S\t");
    unsigned long folders = 0, attachments = 0;
    if (pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && at != std::string::npos &&
        std::sscanf(text.c_str() + at, "S\t%lu\t%lu\t%lu\t%llu\t%lf", &folders, &run.messages, &attachments,
                    &run.bytesRead, &run.seconds) == 5) {
        run.ok = true;
    }
    run.peakKb = usage.ru_maxrss;
    return run;
}

// Reads the whole file once with 1 MiB reads; the seconds it took (-1 on a read error).
double ReadOnce(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return -1;
    std::vector<char> buffer(1 << 20);
    const auto started = std::chrono::steady_clock::now();
    ssize_t n = 0;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) {
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ::close(fd);
    return n < 0 ? -1 : seconds;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        std::fprintf(stderr, "usage: walk_bench [--walker PATH] [--repeat N] [--largest N] [STORE...]\n");
        return 1;
    }
    if (o.stores.empty()) o.stores = LargestFixtures(o.largest);
    std::printf("%-46s %8s %6s %9s %8s %9s %9s %9s %8s %10s %9s %9s %10s\n", "store", "size MB", "mode",
                "walk ms", "messages", "msg/s", "read MB", "read/size", "peak MB", "cache ms", "walk/read",
                "decoder", "decoder ms");
    int failures = 0;
    for (const std::string& store : o.stores) {
        std::error_code ec;
        const double sizeBytes = static_cast<double>(fs::file_size(store, ec));
        double cache = 1e9;
        ReadOnce(store);  // into the page cache
        for (int i = 0; i < o.repeat; ++i) cache = std::min(cache, ReadOnce(store));
        for (const bool deep : {false, true}) {
            WalkRun best;
            long peakKb = 0;
            for (int i = 0; i < o.repeat; ++i) {
                const WalkRun run = RunWalker(o.walker, store, deep);
                peakKb = std::max(peakKb, run.peakKb);
                if (run.ok && (!best.ok || run.seconds < best.seconds)) best = run;
            }
            if (!best.ok) {
                ++failures;
                std::printf("%-46s %8.2f %6s %9s\n", fs::path(store).filename().c_str(), sizeBytes / 1e6,
                            deep ? "deep" : "normal", "FAILED");
                continue;
            }
            std::printf("%-46s %8.2f %6s %9.1f %8lu %9.0f %9.2f %9.2f %8.1f %10.2f %9.1f %9llu %10.1f\n",
                        fs::path(store).filename().c_str(), sizeBytes / 1e6, deep ? "deep" : "normal",
                        best.seconds * 1e3, best.messages,
                        best.seconds > 0 ? static_cast<double>(best.messages) / best.seconds : 0.0,
                        static_cast<double>(best.bytesRead) / 1e6,
                        sizeBytes > 0 ? static_cast<double>(best.bytesRead) / sizeBytes : 0.0,
                        static_cast<double>(peakKb) / 1024, cache * 1e3,
                        cache > 0 ? best.seconds / cache : 0.0, best.decoderRequests,
                        best.decoderSeconds * 1e3);
        }
    }
    return failures == 0 ? 0 : 1;
}
