// The keyring first, then the secrets file, a JSON object {"secrets": {account: secret}}. A file
// that does not parse counts as empty; a write replaces it whole.
#include "MailDll/live/TokenStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "platform/Text.h"
#include "shared/ConfigPaths.h"

namespace live {

namespace {

using Json = nlohmann::json;

constexpr std::size_t kMaxFileSize = 4 << 20;

Json ReadSecrets(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return Json::object();
    std::string text(kMaxFileSize + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (text.size() > kMaxFileSize) return Json::object();
    Json root = Json::parse(text, nullptr, false);
    if (!root.is_object() || !root.contains("secrets") || !root["secrets"].is_object()) return Json::object();
    return root["secrets"];
}

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// Writes the secrets to a new file (created 0600, never an existing one) and renames it over the
// file at the path.
void WriteSecrets(const std::string& folder, const std::string& path, const Json& secrets) {
    const std::size_t slash = folder.rfind('/');
    if (slash != std::string::npos && slash > 0) ::mkdir(folder.substr(0, slash).c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    ::chmod(folder.c_str(), 0700);
    std::string text;
    try {
        text = Json{{"secrets", secrets}}.dump(2) + "\n";
    } catch (const Json::exception&) {
        throw std::runtime_error("A secret that is not UTF-8 text can't be stored.");
    }
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string partial = folder + "/.secrets." + std::to_string(random()) + ".part";
        const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) break;
        const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
        ::close(fd);
        if (written && std::rename(partial.c_str(), path.c_str()) == 0) return;
        ::unlink(partial.c_str());
        break;
    }
    throw std::runtime_error("The secrets file \"" + path + "\" can't be written.");
}

}  // namespace

TokenStore::TokenStore() : TokenStore(platform::Utf8FromWide(configpaths::SettingsFolder())) {}

TokenStore::TokenStore(std::string folder) : m_folder(std::move(folder)), m_keyring(m_folder) {}

std::string TokenStore::FilePath() const { return m_folder + "/secrets.json"; }

std::optional<std::string> TokenStore::Get(const std::string& account) const {
    if (auto kept = m_keyring.Lookup(account)) return kept;
    const Json secrets = ReadSecrets(FilePath());
    const auto found = secrets.find(account);
    if (found == secrets.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

void TokenStore::Put(const std::string& account, const std::string& secret) {
    if (m_keyring.Store(account, secret)) {
        // An older copy in the file is dropped; the keyring's copy is read first, so a file that
        // can't be rewritten only keeps a value that is never used.
        try {
            RemoveFromFile(account);
        } catch (const std::runtime_error&) {
        }
        return;
    }
    // A value the keyring still holds would be read before the file's.
    m_keyring.Clear(account);
    Json secrets = ReadSecrets(FilePath());
    secrets[account] = secret;
    WriteSecrets(m_folder, FilePath(), secrets);
}

bool TokenStore::Remove(const std::string& account) {
    const bool cleared = m_keyring.Clear(account);
    return RemoveFromFile(account) || cleared;
}

bool TokenStore::RemoveFromFile(const std::string& account) {
    Json secrets = ReadSecrets(FilePath());
    if (secrets.erase(account) == 0) return false;
    WriteSecrets(m_folder, FilePath(), secrets);
    return true;
}

}  // namespace live
