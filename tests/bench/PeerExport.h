// Runs a peer reader of stores (pffexport from Debian's pff-tools) as a black box into a
// temporary folder and reads what it wrote: per folder its items with their subjects and
// attachments (names, sizes and the extracted files), for comparison with the store walker.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace peer {

struct Attachment {
    std::string name;  // file name without the peer's "N_" prefix; empty: embedded item
    std::uintmax_t size = 0;
    std::filesystem::path file;  // the extracted file; empty for an embedded item
};

struct Item {
    std::string kind;  // the peer's item kind: Message, Contact, Appointment, ...
    std::string subject;
    std::vector<Attachment> attachments;  // in the peer's attachment order
    std::filesystem::path directory;      // where the peer wrote the item's files
};

struct Folder {
    std::vector<Item> items;
};

struct Export {
    bool ran = false;                       // the peer ran and exited 0
    std::map<std::string, Folder> folders;  // by folder path below the export root ("A/B")
    std::set<std::string> skippedClasses;   // message classes whose items the peer says it skipped
};

// True when the peer program is installed.
bool PffexportAvailable();

// Runs pffexport on the store, writing below the output folder, and reads its export. The code
// page, when given, is the one pffexport reads 8-bit texts in ("windows-932"; its default is
// windows-1252).
Export RunPffexport(const std::string& store, const std::filesystem::path& outputFolder,
                    const std::string& codePage = {});

}  // namespace peer
