// Runs the built store walker as a separate process and reads its lines back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace walkrun {

struct Message {
    std::string messageClass;
    std::string subject;
    std::string sender;
    std::string time;
    std::size_t recipients = 0;
    std::vector<std::string> attachmentNames;
    std::uint64_t bodyBytes = 0;
};

struct Folder {
    std::uint64_t contentCount = 0;
    std::size_t rowsListed = 0;
    std::vector<Message> messages;  // in listing order (row n is messages[n - 1])
};

struct Result {
    int exitStatus = -1;
    std::string output;                     // stdout as written
    std::map<std::string, Folder> folders;  // by folder path as printed
    std::size_t attachments = 0;            // from the summary line
    bool summarySeen = false;
};

// The built walker's path.
const char* WalkerPath();

// Runs the walker with the arguments (each passed as one shell word).
Result RunWalker(const std::vector<std::string>& arguments);
// The same with the files the walker writes limited to the size (SIGXFSZ ignored): a write past
// it fails as on a full disk.
Result RunWalkerWithFileLimit(const std::vector<std::string>& arguments, std::uint64_t maxFileBytes);

}  // namespace walkrun
