// Runs the store walker and parses its output (see WalkRun.h and bench/storewalk.cpp).
#include "tests/bench/WalkRun.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "bench/WalkFormat.h"

namespace walkrun {

namespace {

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::vector<std::string> SplitNames(const std::string& joined) {
    std::vector<std::string> names;
    if (joined.empty()) return names;
    std::size_t start = 0;
    while (true) {
        const std::size_t bar = joined.find('|', start);
        names.push_back(joined.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return names;
}

void ParseLine(const std::string& line, Result& result) {
    const auto fields = storewalk::SplitFields(line);
    const auto text = [&](std::size_t i) { return storewalk::UnescapeField(fields[i]); };
    const auto number = [&](std::size_t i) { return std::strtoull(fields[i].c_str(), nullptr, 10); };
    if (fields[0] == "M" && fields.size() == 10) {
        Message message{text(2), text(3), text(4), fields[5], number(6), SplitNames(text(8)), number(9)};
        result.folders[text(1)].messages.push_back(std::move(message));
    } else if (fields[0] == "F" && fields.size() == 4) {
        Folder& folder = result.folders[text(1)];
        folder.contentCount = number(2);
        folder.rowsListed = number(3);
    } else if (fields[0] == "S" && fields.size() == 6) {
        result.summarySeen = true;
        result.attachments = number(3);
    }
}

// Runs the command through the shell and parses what it writes to standard output.
Result RunCommand(const std::string& command) {
    Result result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[65536];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, read);
    const int status = ::pclose(pipe);
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::size_t start = 0;
    while (start < result.output.size()) {
        std::size_t end = result.output.find('\n', start);
        if (end == std::string::npos) end = result.output.size();
        ParseLine(result.output.substr(start, end - start), result);
        start = end + 1;
    }
    return result;
}

}  // namespace

const char* WalkerPath() { return QUINTARO_STOREWALK_PATH; }

Result RunWalker(const std::vector<std::string>& arguments) {
    std::string command = Quote(QUINTARO_STOREWALK_PATH);
    for (const std::string& argument : arguments) command += " " + Quote(argument);
    return RunCommand(command + " 2>/dev/null");
}

Result RunWalkerWithFileLimit(const std::vector<std::string>& arguments, std::uint64_t maxFileBytes) {
    // An ignored signal stays ignored in the program the shell runs.
    std::string command = "trap '' XFSZ; exec prlimit --fsize=" + std::to_string(maxFileBytes) + " " +
                          Quote(QUINTARO_STOREWALK_PATH);
    for (const std::string& argument : arguments) command += " " + Quote(argument);
    return RunCommand(command + " 2>/dev/null");
}

}  // namespace walkrun
