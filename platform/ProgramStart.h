// Starting a helper program detached from its starter: in a session of its own, in the root
// folder, with its standard input and output on /dev/null, none of the starter's other
// descriptors and only the environment it is given, so it neither holds the starter's terminal,
// pipes or working folder, nor dies with the starter's process group, nor takes on settings
// (such as the temporary folder) that were meant for the starter alone.
// The starter keeps the process id only to collect the exit status once the program has ended.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace platform {

// Starts the program at the path with the arguments (the path is passed as argv[0]) and exactly
// the environment given ("NAME=value" entries). Returns the process id, or -1 with the errno
// value in `error` when it could not be started (a missing or non-executable file fails here,
// without waiting).
int StartDetachedProgram(const std::wstring& path, const std::vector<std::wstring>& arguments,
                         const std::vector<std::wstring>& environment, int& error);

// Collects the exit status of a started program that has ended. True when it has ended: the exit
// code is its exit status, or 128 plus the signal that ended it. False while it runs (or when the
// id is not a child of this process).
bool ProgramHasEnded(int pid, int& exitCode);

// As ProgramHasEnded, waiting up to the timeout for the end.
bool WaitForProgramEnd(int pid, std::chrono::milliseconds timeout, int& exitCode);

}  // namespace platform
