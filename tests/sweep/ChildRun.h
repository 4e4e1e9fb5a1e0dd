// Runs a program in a child process under limits: address space and CPU seconds (setrlimit), a
// wall-clock timeout after which it is killed, no core file. Several children run at once; each
// ends with how it ended, its time and its peak resident memory (getrusage of the child).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace sweep {

struct ChildLimits {
    std::chrono::milliseconds wallTimeout{5000};
    int cpuSeconds = 6;
    std::uint64_t addressSpaceBytes = 0;  // 0: no limit (the address sanitizer reserves terabytes)
};

struct ChildSpec {
    std::vector<std::string> arguments;  // the program's path first
    std::string stdoutPath;              // files that receive the child's output
    std::string stderrPath;
    std::string tempFolder;  // the child's TMPDIR
};

struct ChildResult {
    enum class End { Exited, Signaled, TimedOut, NotStarted };
    End end = End::NotStarted;
    int exitCode = 0;
    int signal = 0;
    double seconds = 0;
    std::uint64_t peakKilobytes = 0;
};

// Starts children and collects them as they end.
class ChildPool {
public:
    explicit ChildPool(ChildLimits limits) : m_limits(limits) {}
    ~ChildPool();
    ChildPool(const ChildPool&) = delete;
    ChildPool& operator=(const ChildPool&) = delete;

    // Starts a child tagged with the job number; false when it could not be started.
    bool Start(std::size_t job, const ChildSpec& spec);
    std::size_t Running() const { return m_running.size(); }
    // Waits until a child has ended (killing those past their timeout) and returns its job;
    // std::size_t(-1) when none is running.
    std::size_t WaitOne(ChildResult& result);

private:
    struct Child {
        pid_t pid;
        std::size_t job;
        std::chrono::steady_clock::time_point started;
        bool killed = false;
    };
    ChildLimits m_limits;
    std::vector<Child> m_running;
};

}  // namespace sweep
