#include "platform/ProgramStart.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/Text.h"

namespace platform {

namespace {

// Spawn attributes and file actions that release themselves.
struct SpawnSetup {
    posix_spawnattr_t attributes{};
    posix_spawn_file_actions_t actions{};
    bool ready = false;

    SpawnSetup() {
        if (posix_spawnattr_init(&attributes) != 0) return;
        if (posix_spawn_file_actions_init(&actions) != 0) {
            posix_spawnattr_destroy(&attributes);
            return;
        }
        ready = true;
    }
    ~SpawnSetup() {
        if (!ready) return;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    int Prepare() {
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigfillset(&defaults);
        int rc = posix_spawnattr_setsigmask(&attributes, &none);
        if (rc == 0) rc = posix_spawnattr_setsigdefault(&attributes, &defaults);
        if (rc == 0) {
            rc = posix_spawnattr_setflags(
                &attributes,
                static_cast<short>(POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
        }
        for (int fd = 0; rc == 0 && fd <= 2; ++fd) {
            rc =
                posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
        }
        if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        if (rc == 0) rc = posix_spawn_file_actions_addchdir_np(&actions, "/");
        return rc;
    }
};

int ExitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

int StartDetachedProgram(const std::wstring& path, const std::vector<std::wstring>& arguments,
                         const std::vector<std::wstring>& environment, int& error) {
    SpawnSetup setup;
    if (!setup.ready) {
        error = ENOMEM;
        return -1;
    }
    error = setup.Prepare();
    if (error != 0) return -1;

    std::vector<std::string> texts;
    texts.push_back(Utf8FromWide(path));
    for (const auto& argument : arguments) texts.push_back(Utf8FromWide(argument));
    std::vector<char*> argv;
    for (auto& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (const auto& variable : environment) variables.push_back(Utf8FromWide(variable));
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    error = ::posix_spawn(&pid, texts.front().c_str(), &setup.actions, &setup.attributes, argv.data(),
                          envp.data());
    return error == 0 ? static_cast<int>(pid) : -1;
}

bool ProgramHasEnded(int pid, int& exitCode) {
    if (pid <= 0) return false;
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<pid_t>(pid)) return false;
    exitCode = ExitCodeOf(status);
    return true;
}

bool WaitForProgramEnd(int pid, std::chrono::milliseconds timeout, int& exitCode) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (ProgramHasEnded(pid, exitCode)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace platform
