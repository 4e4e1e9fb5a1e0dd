// Runs the independent readers' script over saved message files and parses its lines.
#include "tests/app/browse/SavedMessageReader.h"

#include <cstdio>
#include <sstream>

namespace guitest {

// One script run reads all the paths. Its lines are split at tabs: "a.eml", "Hello" and "ab,cd"
// give the entry a.eml the subject Hello and two hashes.
std::map<std::string, SavedMessage> ReadSavedMessages(const std::vector<std::string>& paths) {
    const std::string script = QUINTARO_SAVED_MESSAGE_READER;
    std::string command = "/usr/bin/python3 '" + script + "'";
    for (const std::string& path : paths) command += " '" + path + "'";
    std::map<std::string, SavedMessage> result;
    FILE* pipe = ::popen(command.c_str(), "r");
    // A script that can't be started gives an empty map, not entries with errors.
    if (pipe == nullptr) return result;
    std::string output;
    char buffer[4096];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
    ::pclose(pipe);
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
        if (fields.empty()) continue;
        // Creates the entry even when the line holds nothing but the path.
        SavedMessage& read = result[fields[0]];
        if (fields.size() > 1 && fields[1] == "ERROR") {
            // A missing complaint becomes "ERROR", so the failure still shows in the field.
            read.error = fields.size() > 2 ? fields[2] : "ERROR";
            continue;
        }
        if (fields.size() > 1) read.subject = fields[1];
        // A line without a third field yields no hashes, not one empty hash.
        std::istringstream hashes(fields.size() > 2 ? fields[2] : std::string());
        for (std::string hash; std::getline(hashes, hash, ',');) read.attachmentHashes.push_back(hash);
    }
    return result;
}

}  // namespace guitest
