// Helpers for the test suites: private temporary folders, the read-only store fixtures, and a
// window that records the messages it receives.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Window.h"
#include "tests/support/RecordingWindow.h"

namespace testsupport {

// A fresh folder under the temporary folder, deleted with everything in it at destruction.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::wstring& Path() const { return m_path; }
    std::string NativePath() const;
    // Writes a file below the folder and returns its path.
    std::wstring WriteFile(const std::wstring& name, const std::vector<std::uint8_t>& bytes) const;

private:
    std::wstring m_path;
};

// Path of a store fixture by file name (read-only; copy before changing it).
std::wstring FixturePath(const std::string& fileName);
// File names of every store fixture (.pst and .ost), sorted.
std::vector<std::string> FixtureStores();
// Reads a file whole.
std::vector<std::uint8_t> ReadFileBytes(const std::wstring& path);
// Reads a text file whole into `text`; false when it can't be opened.
bool ReadTextFile(const std::string& path, std::string& text);
// Copies a fixture into the folder and returns the copy's path.
std::wstring CopyFixture(const std::string& fileName, const TempFolder& folder);

// Files written by this process can't grow past the limit while it lives: a write that would
// fails with EFBIG (SIGXFSZ is ignored meanwhile), as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    std::uint64_t m_before = 0;
    void (*m_signal)(int) = nullptr;
};

}  // namespace testsupport
