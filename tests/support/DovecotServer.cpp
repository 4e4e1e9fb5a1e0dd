// Runs the fixture scripts with popen() and reads their output; the server's line is
// "HOST PORT TLSPORT USER PASS CAFILE PID".
#include "tests/support/DovecotServer.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <sstream>

namespace testsupport {

namespace {

const std::string kSupportFolder = QUINTARO_TEST_SUPPORT_DIR;

// Runs the command through the shell; its standard output (and error when asked), and whether it
// ended with 0.
bool RunCommand(const std::string& command, std::string& output) {
    output.clear();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    char buffer[4096];
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, read);
    const int status = ::pclose(pipe);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

DovecotServer::DovecotServer() {
    if (::access("/usr/sbin/dovecot", X_OK) != 0) {
        m_reason = "Dovecot is not installed (/usr/sbin/dovecot).";
        return;
    }
    m_available = true;
    std::string output;
    const bool started = RunCommand("/usr/bin/python3 " + Quoted(kSupportFolder + "/dovecot_fixture.py") +
                                        " start " + Quoted(m_folder.NativePath()) + " 2>&1",
                                    output);
    std::istringstream line(output.substr(output.rfind('\n', output.size() - 2) + 1));
    int pid = 0;
    if (started && (line >> host >> port >> tlsPort >> user >> password >> caFile >> pid)) {
        m_running = true;
    } else {
        m_reason = "The IMAP server did not start: " + output;
    }
}

DovecotServer::~DovecotServer() {
    std::string ignored;
    RunCommand("/usr/bin/python3 " + Quoted(kSupportFolder + "/dovecot_fixture.py") + " stop " +
                   Quoted(m_folder.NativePath()) + " 2>&1",
               ignored);
}

std::string DovecotServer::ReadMailboxes(std::string& error) const {
    std::string output;
    const std::string command = "/usr/bin/python3 " + Quoted(kSupportFolder + "/imap_read.py") + " " + host +
                                " " + std::to_string(tlsPort) + " " + Quoted(user) + " " + Quoted(password) +
                                " --tls " + Quoted(caFile) + " 2>&1";
    if (RunCommand(command, output)) return output;
    error = output;
    return {};
}

std::string DovecotServer::InternalDateOf(const std::string& iso) {
    std::tm time{};
    if (iso.size() < 19 || strptime(iso.c_str(), "%Y-%m-%dT%H:%M:%S", &time) == nullptr) return {};
    char text[40];
    std::strftime(text, sizeof text, "%d-%b-%Y %H:%M:%S +0000", &time);
    return text;
}

}  // namespace testsupport
