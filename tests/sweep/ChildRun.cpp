// Child processes under limits for the mutation sweep.
#include "tests/sweep/ChildRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace sweep {

namespace {

// Bounds the walker through its soft limit; the hard limit stays, so the block decoder a walker
// starts (which outlives it and serves the other walkers) can raise its own bounds again.
void Limit(int resource, rlim_t value) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0) return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? value : std::min(value, limit.rlim_max);
    ::setrlimit(resource, &limit);
}

void Redirect(const std::string& path, int target) {
    const int fd = ::open(path.empty() ? "/dev/null" : path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        ::dup2(fd, target);
        ::close(fd);
    }
}

// In the child: limits, output files, then the program; never returns.
[[noreturn]] void BecomeChild(const ChildLimits& limits, const ChildSpec& spec) {
    Limit(RLIMIT_CORE, 0);
    Limit(RLIMIT_CPU, static_cast<rlim_t>(limits.cpuSeconds));
    if (limits.addressSpaceBytes > 0) Limit(RLIMIT_AS, limits.addressSpaceBytes);
    Redirect("", STDIN_FILENO);
    Redirect(spec.stdoutPath, STDOUT_FILENO);
    Redirect(spec.stderrPath, STDERR_FILENO);
    if (!spec.tempFolder.empty()) ::setenv("TMPDIR", spec.tempFolder.c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& argument : spec.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

}  // namespace

ChildPool::~ChildPool() {
    for (const Child& child : m_running) {
        ::kill(child.pid, SIGKILL);
        ::waitpid(child.pid, nullptr, 0);
    }
}

bool ChildPool::Start(std::size_t job, const ChildSpec& spec) {
    if (spec.arguments.empty()) return false;
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) BecomeChild(m_limits, spec);
    m_running.push_back({pid, job, std::chrono::steady_clock::now()});
    return true;
}

std::size_t ChildPool::WaitOne(ChildResult& result) {
    while (!m_running.empty()) {
        const auto now = std::chrono::steady_clock::now();
        for (auto it = m_running.begin(); it != m_running.end(); ++it) {
            int status = 0;
            rusage usage{};
            const pid_t ended = ::wait4(it->pid, &status, WNOHANG, &usage);
            if (ended == it->pid) {
                result = {};
                result.seconds = std::chrono::duration<double>(now - it->started).count();
                result.peakKilobytes = static_cast<std::uint64_t>(usage.ru_maxrss);
                if (it->killed) {
                    result.end = ChildResult::End::TimedOut;
                } else if (WIFSIGNALED(status)) {
                    result.end = ChildResult::End::Signaled;
                    result.signal = WTERMSIG(status);
                } else {
                    result.end = ChildResult::End::Exited;
                    result.exitCode = WEXITSTATUS(status);
                }
                const std::size_t job = it->job;
                m_running.erase(it);
                return job;
            }
            if (!it->killed && now - it->started > m_limits.wallTimeout) {
                ::kill(it->pid, SIGKILL);
                it->killed = true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    result = {};
    return static_cast<std::size_t>(-1);
}

}  // namespace sweep
