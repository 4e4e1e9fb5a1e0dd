// Saved message files read back by readers that are not the program's own (olefile for MSG, the
// email module for EML, through read_saved_messages.py).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace guitest {

struct SavedMessage {
    std::string subject;
    std::vector<std::string> attachmentHashes;  // sha256 of each attachment's bytes
    std::string error;                          // the reader's complaint; empty when it read the file
};

// The files by path.
std::map<std::string, SavedMessage> ReadSavedMessages(const std::vector<std::string>& paths);

}  // namespace guitest
