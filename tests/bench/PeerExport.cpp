// Reading pffexport's item export (see PeerExport.h). Its layout: one directory per folder,
// inside each an item directory per item named by kind and a five-digit number, holding text
// files with the item's fields and an "Attachments" directory with one file per attachment
// named "<number>_<name>" (or an "Attachment<number>" directory for an embedded item).
#include "tests/bench/PeerExport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>

namespace peer {

namespace fs = std::filesystem;

namespace {

// Wraps text in single quotes for the shell. A quote inside closes the string, adds an escaped
// quote and opens it again, so it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Item directories: a kind and five digits; "Folder" and "Attachment" directories are not items.
bool IsItemDirectory(const std::string& name, std::string& kind) {
    // The whole name must match, with exactly five digits at its end: "Message00012" gives the
    // kind "Message", while "Message012" is treated as a folder by ReadFolder.
    static const std::regex pattern("^([A-Za-z]+)[0-9]{5}$");
    std::smatch match;
    if (!std::regex_match(name, match, pattern)) return false;
    kind = match[1];
    return kind != "Folder" && kind != "Attachment";
}

// A Message has its subject in OutlookHeaders.txt, other kinds in a file named after them, such as
// Contact.txt. A file that can't be opened yields no lines and so an empty subject.
std::string SubjectOf(const fs::path& item, const std::string& kind) {
    std::ifstream in(item / (kind == "Message" ? "OutlookHeaders.txt" : kind + ".txt"));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("Subject:")) continue;
        // The search starts at 8, the length of "Subject:", and passes over the tabs that pad the
        // value.
        const std::size_t start = line.find_first_not_of('\t', 8);
        return start == std::string::npos ? std::string() : line.substr(start);
    }
    return {};
}

std::vector<Attachment> AttachmentsOf(const fs::path& item) {
    std::vector<std::pair<long, Attachment>> numbered;
    // With the error code, a missing "Attachments" directory gives an empty range instead of an
    // exception, so the item simply has no attachments.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(item / "Attachments", ec)) {
        const std::string name = entry.path().filename().string();
        Attachment attachment;
        long number = 0;
        if (entry.is_directory()) {
            // The number follows the ten letters of "Attachment": "Attachment00002" gives 2. The
            // min keeps the pointer inside a shorter name, which then gives 0.
            number = std::strtol(name.c_str() + std::min<std::size_t>(name.size(), 10), nullptr, 10);
        } else {
            const std::size_t underscore = name.find('_');
            number = std::strtol(name.c_str(), nullptr, 10);
            // Only the first underscore separates the number: "3_a_b.txt" becomes "a_b.txt".
            attachment.name = underscore == std::string::npos ? name : name.substr(underscore + 1);
            attachment.size = entry.file_size(ec);
            attachment.file = entry.path();
        }
        numbered.emplace_back(number, std::move(attachment));
    }
    // Directory iteration has no set order, and sorting by name would put "10_x" before "2_x", so
    // the numbers are compared.
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Attachment> attachments;
    for (auto& [number, attachment] : numbered) attachments.push_back(std::move(attachment));
    return attachments;
}

void ReadFolder(const fs::path& directory, const std::string& path, Export& out) {
    // Creates the entry even for a folder without items. The reference stays valid while the
    // recursion below adds more folders, because std::map doesn't move its elements.
    Folder& folder = out.folders[path];
    std::vector<fs::path> entries;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(directory, ec)) {
        if (entry.is_directory()) entries.push_back(entry.path());
    }
    // The numbers have a fixed width, so name order is also number order within a kind.
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) {
        const std::string name = entry.filename().string();
        std::string kind;
        if (IsItemDirectory(name, kind)) {
            folder.items.push_back({kind, SubjectOf(entry, kind), AttachmentsOf(entry), entry});
        } else {
            ReadFolder(entry, path.empty() ? name : path + "/" + name, out);
        }
    }
}

}  // namespace

bool PffexportAvailable() { return std::system("command -v pffexport >/dev/null 2>&1") == 0; }

Export RunPffexport(const std::string& store, const fs::path& outputFolder, const std::string& codePage) {
    Export out;
    const fs::path target = outputFolder / "peer";
    const std::string options = codePage.empty() ? std::string() : "-c " + Quote(codePage) + " ";
    const std::string command =
        "pffexport -q " + options + "-t " + Quote(target.string()) + " " + Quote(store) + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    // "Skipped item 1 out of 1 of type: IPM.Post." names the classes it leaves out.
    const std::string skipped = " of type: ";
    char line[4096];
    // Reads to the end of the output before pclose, so the child never blocks on a full pipe.
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        const std::size_t at = text.find(skipped);
        if (!text.starts_with("Skipped item") || at == std::string::npos) continue;
        text = text.substr(at + skipped.size());
        while (!text.empty() && (text.back() == '\n' || text.back() == '.')) text.pop_back();
        out.skippedClasses.insert(text);
    }
    // Waits for the program to end, so its files are complete before ReadFolder looks at them.
    // After a failure the folders stay empty, but the skipped classes read so far are kept.
    out.ran = ::pclose(pipe) == 0;
    if (out.ran) ReadFolder(fs::path(target.string() + ".export"), std::string(), out);
    return out;
}

}  // namespace peer
