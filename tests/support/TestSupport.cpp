#include "tests/support/TestSupport.h"

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace testsupport {

TempFolder::TempFolder() {
    std::string pattern = platform::Utf8FromWide(platform::TempFolder()) + "/quintaro-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) != nullptr) m_path = platform::WideFromUtf8(buffer.data());
}

TempFolder::~TempFolder() {
    if (m_path.empty()) return;
    std::error_code ec;
    std::filesystem::permissions(NativePath(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(NativePath(), ec);
}

std::string TempFolder::NativePath() const { return platform::Utf8FromWide(m_path); }

std::wstring TempFolder::WriteFile(const std::wstring& name, const std::vector<std::uint8_t>& bytes) const {
    const std::wstring path = m_path + L"/" + name;
    std::ofstream out(platform::Utf8FromWide(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

namespace {

// The fixtures' folder: the private copy the test runner made for this suite when there is one
// (stores are opened with an exclusive lock, so suites that run side by side each read their own
// copy), else the repository's.
std::string FixtureFolder() {
    const char* copy = std::getenv("QUINTARO_FIXTURE_COPY");
    return (copy != nullptr && *copy != '\0') ? std::string(copy) : std::string(QUINTARO_FIXTURE_DIR);
}

}  // namespace

std::wstring FixturePath(const std::string& fileName) {
    return platform::WideFromUtf8(FixtureFolder() + "/" + fileName);
}

std::vector<std::string> FixtureStores() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(FixtureFolder(), ec)) {
        const auto ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".pst" || ext == ".ost"))
            names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::uint8_t> ReadFileBytes(const std::wstring& path) {
    std::vector<std::uint8_t> bytes;
    platform::ReadWholeFile(path, bytes);
    return bytes;
}

bool ReadTextFile(const std::string& path, std::string& text) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    text.assign(std::istreambuf_iterator<char>(file), {});
    return true;
}

std::wstring CopyFixture(const std::string& fileName, const TempFolder& folder) {
    const std::wstring path = folder.Path() + L"/" + platform::WideFromUtf8(fileName);
    std::filesystem::copy_file(platform::Utf8FromWide(FixturePath(fileName)), platform::Utf8FromWide(path),
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(platform::Utf8FromWide(path),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return path;
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    m_before = before.rlim_cur;
    m_signal = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(bytes), before.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(m_before);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, m_signal);
}

}  // namespace testsupport
