// walk_bench: how fast the store walker walks the largest store fixtures, set against the time to
// read each file once from the page cache (the limit no reader can beat). For every store and
// mode (normal, deep) it runs the walker several times and prints one table row: the best walk
// time (the walker's own measure, from opening the store to closing it), messages walked and
// messages per second, bytes the walker read against the file size, the walker's peak resident
// memory, the best page-cache read time, walk time / read time, and the block decoder's requests
// and their share of the walk (as the walker reports them). In normal mode the walker also runs
// with every attachment saved, side by side with readpst writing every message as .eml and
// pffexport writing every item (when they are installed), one run of each in turn; the row gives
// the median wall times and the median of each run's ratio against each peer: the peers' times
// are the bar. All output goes into the scratch folder, on /dev/shm when it is there.
// A second table sets saving every message as a message file (MSG Unicode) and as an Internet
// message against that walk with the attachments saved, with each run's peak memory.
//
// Usage: walk_bench [--walker PATH] [--repeat N] [--largest N] [STORE...]
// Without stores it takes the N largest fixtures (default 10); the walker defaults to the
// storewalk beside this program; each measure is taken N times (default 5).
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
    int repeat = 5;
    std::size_t largest = 10;
    std::vector<std::string> stores;
};

struct WalkRun {
    bool ok = false;
    double wallSeconds = 0;  // the whole process, start to end
    double seconds = 0;      // the walker's own elapsed time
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

// Scratch output goes to memory when /dev/shm is there, so that no run waits on a disk.
fs::path TempBase() {
    std::error_code ec;
    if (fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
    const fs::path base = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : base;
}

// A folder of its own in the temporary folder, removed with the object.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (TempBase() / "walk-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!m_path.empty()) fs::remove_all(m_path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

// Runs a program with its output into files; gives its exit status (-1 when it did not end
// normally), its wall time and its resource use.
int RunProgram(const std::vector<std::string>& arguments, const fs::path& outPath, const fs::path& errPath,
               double& wallSeconds, rusage& usage) {
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0) return -1;
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        std::vector<const char*> argv;
        for (const std::string& argument : arguments) argv.push_back(argument.c_str());
        argv.push_back(nullptr);
        ::execv(argv[0], const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    int status = 0;
    usage = {};
    if (pid > 0) ::wait4(pid, &status, 0, &usage);
    wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ::close(out);
    ::close(err);
    return pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What a walker run writes besides its listing: nothing, every attachment, or every message as
// a file of a save-format code ("0" MSG Unicode, "2" Internet message).
enum class Saving { Nothing, Attachments, MessageFile, InternetMessage };

// One walker run (its files written into a scratch folder); its summary line
// "S folders messages attachments bytes seconds" is parsed.
WalkRun RunWalker(const std::string& walker, const std::string& store, bool deep,
                  Saving saving = Saving::Nothing) {
    WalkRun run;
    ScratchFolder scratch;
    if (scratch.Path().empty()) return run;
    std::vector<std::string> arguments{walker};
    if (deep) arguments.push_back("--deep");
    if (saving == Saving::Attachments)
        arguments.insert(arguments.end(), {"--save", (scratch.Path() / "saved").string()});
    if (saving == Saving::MessageFile || saving == Saving::InternetMessage)
        arguments.insert(arguments.end(), {"--save-as", saving == Saving::MessageFile ? "0" : "2",
                                           (scratch.Path() / "saved").string()});
    arguments.push_back(store);
    rusage usage{};
    const int status =
        RunProgram(arguments, scratch.Path() / "out", scratch.Path() / "err", run.wallSeconds, usage);
    const std::string text = ReadText(scratch.Path() / "out");
    const std::string errText = ReadText(scratch.Path() / "err");
    const auto decoder = errText.rfind("decoder: ");
    if (decoder != std::string::npos) {
        std::sscanf(errText.c_str() + decoder, "decoder: %llu requests, %lf s", &run.decoderRequests,
                    &run.decoderSeconds);
    }
    const auto at = text.rfind("S\t");
    unsigned long folders = 0, attachments = 0;
    if (status == 0 && at != std::string::npos &&
        std::sscanf(text.c_str() + at, "S\t%lu\t%lu\t%lu\t%llu\t%lf", &folders, &run.messages, &attachments,
                    &run.bytesRead, &run.seconds) == 5) {
        run.ok = true;
    }
    run.peakKb = usage.ru_maxrss;
    return run;
}

// The wall time of readpst writing every message of the store as .eml (-1 when it is missing or
// failed).
constexpr char kReadpst[] = "/usr/bin/readpst";

double RunReadpst(const std::string& store) {
    ScratchFolder scratch;
    if (scratch.Path().empty() || !fs::exists(kReadpst)) return -1;
    fs::create_directories(scratch.Path() / "out");
    double seconds = 0;
    rusage usage{};
    const int status =
        RunProgram({kReadpst, "-q", "-o", (scratch.Path() / "out").string(), "-D", "-j", "0", "-e", store},
                   scratch.Path() / "log", scratch.Path() / "err", seconds, usage);
    return status == 0 ? seconds : -1;
}

// The wall time of pffexport writing every item of the store with its attachments (-1 when it is
// missing or failed).
constexpr char kPffexport[] = "/usr/bin/pffexport";

double RunPffexport(const std::string& store) {
    ScratchFolder scratch;
    if (scratch.Path().empty() || !fs::exists(kPffexport)) return -1;
    double seconds = 0;
    rusage usage{};
    const int status = RunProgram({kPffexport, "-q", "-t", (scratch.Path() / "out").string(), store},
                                  scratch.Path() / "log", scratch.Path() / "err", seconds, usage);
    return status == 0 ? seconds : -1;
}

// The middle value (the mean of the two middle ones for an even count); -1 for none.
double Median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const std::size_t half = values.size() / 2;
    return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// The walk with every attachment saved, run in turn with each peer: median wall times and the
// median of the ratios of the runs taken together.
struct SideBySide {
    double saved = -1;
    double readpst = -1;
    double readpstRatio = -1;
    double pffexport = -1;
    double pffexportRatio = -1;
};

SideBySide RunSideBySide(const Options& o, const std::string& store) {
    std::vector<double> saved, readpst, readpstRatios, pffexport, pffexportRatios;
    for (int i = 0; i < o.repeat; ++i) {
        const WalkRun run = RunWalker(o.walker, store, false, Saving::Attachments);
        if (!run.ok) continue;
        saved.push_back(run.wallSeconds);
        const double peer = RunReadpst(store);
        if (peer > 0) {
            readpst.push_back(peer);
            readpstRatios.push_back(run.wallSeconds / peer);
        }
        const double other = RunPffexport(store);
        if (other > 0) {
            pffexport.push_back(other);
            pffexportRatios.push_back(run.wallSeconds / other);
        }
    }
    return {Median(saved), Median(readpst), Median(readpstRatios), Median(pffexport),
            Median(pffexportRatios)};
}

// A time in milliseconds or a ratio, "-" when it was not measured.
void PrintMeasure(double value, double scale, int width, int decimals) {
    if (value < 0)
        std::printf(" %*s", width, "-");
    else
        std::printf(" %*.*f", width, decimals, value * scale);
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

// The fastest wall time and the highest peak memory of a walker's runs; false when one failed.
bool BestOf(const Options& o, const std::string& store, Saving saving, double& wall, long& peakKb) {
    wall = 1e9;
    peakKb = 0;
    for (int i = 0; i < o.repeat; ++i) {
        const WalkRun run = RunWalker(o.walker, store, false, saving);
        if (!run.ok) return false;
        wall = std::min(wall, run.wallSeconds);
        peakKb = std::max(peakKb, run.peakKb);
    }
    return true;
}

// Every message saved as a message file and as an Internet message, against the walk with its
// attachments saved. Returns the number of stores that failed.
int PrintSaveAsTable(const Options& o) {
    std::printf("\n%-46s %9s %8s %9s %8s %8s %9s %8s %8s\n", "store", "saving ms", "peak MB", "MSG ms",
                "ratio", "peak MB", "EML ms", "ratio", "peak MB");
    int failures = 0;
    for (const std::string& store : o.stores) {
        double saved = 0, msg = 0, eml = 0;
        long savedKb = 0, msgKb = 0, emlKb = 0;
        if (!BestOf(o, store, Saving::Attachments, saved, savedKb) ||
            !BestOf(o, store, Saving::MessageFile, msg, msgKb) ||
            !BestOf(o, store, Saving::InternetMessage, eml, emlKb)) {
            ++failures;
            std::printf("%-46s %9s\n", fs::path(store).filename().c_str(), "FAILED");
            continue;
        }
        std::printf("%-46s %9.1f %8.1f %9.1f %8.2f %8.1f %9.1f %8.2f %8.1f\n",
                    fs::path(store).filename().c_str(), saved * 1e3, static_cast<double>(savedKb) / 1024,
                    msg * 1e3, msg / saved, static_cast<double>(msgKb) / 1024, eml * 1e3, eml / saved,
                    static_cast<double>(emlKb) / 1024);
    }
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        std::fprintf(stderr, "usage: walk_bench [--walker PATH] [--repeat N] [--largest N] [STORE...]\n");
        return 1;
    }
    if (o.stores.empty()) o.stores = LargestFixtures(o.largest);
    std::printf("%-46s %8s %6s %9s %8s %9s %9s %9s %8s %10s %9s %9s %10s %9s %10s %8s %12s %8s\n", "store",
                "size MB", "mode", "walk ms", "messages", "msg/s", "read MB", "read/size", "peak MB",
                "cache ms", "walk/read", "decoder", "decoder ms", "saving ms", "readpst ms", "ratio",
                "pffexport ms", "ratio");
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
            // With attachments saved, side by side with the peers.
            const SideBySide side = deep ? SideBySide{} : RunSideBySide(o, store);
            if (!best.ok) {
                ++failures;
                std::printf("%-46s %8.2f %6s %9s\n", fs::path(store).filename().c_str(), sizeBytes / 1e6,
                            deep ? "deep" : "normal", "FAILED");
                continue;
            }
            std::printf("%-46s %8.2f %6s %9.1f %8lu %9.0f %9.2f %9.2f %8.1f %10.2f %9.1f %9llu %10.1f",
                        fs::path(store).filename().c_str(), sizeBytes / 1e6, deep ? "deep" : "normal",
                        best.seconds * 1e3, best.messages,
                        best.seconds > 0 ? static_cast<double>(best.messages) / best.seconds : 0.0,
                        static_cast<double>(best.bytesRead) / 1e6,
                        sizeBytes > 0 ? static_cast<double>(best.bytesRead) / sizeBytes : 0.0,
                        static_cast<double>(peakKb) / 1024, cache * 1e3,
                        cache > 0 ? best.seconds / cache : 0.0, best.decoderRequests,
                        best.decoderSeconds * 1e3);
            if (!deep) {
                PrintMeasure(side.saved, 1e3, 9, 1);
                PrintMeasure(side.readpst, 1e3, 10, 1);
                PrintMeasure(side.readpstRatio, 1, 8, 2);
                PrintMeasure(side.pffexport, 1e3, 12, 1);
                PrintMeasure(side.pffexportRatio, 1, 8, 2);
            }
            std::printf("\n");
        }
    }
    failures += PrintSaveAsTable(o);
    return failures == 0 ? 0 : 1;
}
