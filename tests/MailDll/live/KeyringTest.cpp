// Account secrets in the user's keyring. The Keyring tests run on a private session bus with a
// keyring daemon of their own (tests/support/with_keyring.sh) and read the keyring back with
// secret-tool; the KeyringFallback test runs with a bus address where nothing answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "MailDll/live/TokenStore.h"
#include "tests/support/TestSupport.h"

namespace {

// What secret-tool finds for the settings folder and account; empty when nothing.
std::string KeyringLookup(const std::string& folder, const std::string& account) {
    const std::string command =
        "secret-tool lookup settings '" + folder + "' account '" + account + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string text;
    char buffer[256];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, got);
    ::pclose(pipe);
    return text;
}

std::string FileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(Keyring, SecretsGoToTheKeyringAndLeaveNoCopyInTheFile) {
    ASSERT_TRUE(live::KeyringSecrets::Reachable());
    testsupport::TempFolder folder;
    live::TokenStore store(folder.NativePath());
    // A secret kept in the file before the keyring was there moves to the keyring when it is set.
    std::ofstream(store.FilePath()) << R"({"secrets": {"Work": "old", "Home": "kept"}})";

    store.Put("Work", "s3cret");
    EXPECT_EQ(KeyringLookup(folder.NativePath(), "Work"), "s3cret");
    EXPECT_EQ(FileText(store.FilePath()).find("Work"), std::string::npos);
    EXPECT_EQ(store.Get("Work"), "s3cret");
    EXPECT_EQ(store.Get("Home"), "kept");  // an untouched file secret is still read

    // Another settings folder has its own secrets.
    testsupport::TempFolder other;
    EXPECT_FALSE(live::TokenStore(other.NativePath()).Get("Work").has_value());

    store.Put("Work", "renewed");
    EXPECT_EQ(KeyringLookup(folder.NativePath(), "Work"), "renewed");
    EXPECT_TRUE(store.Remove("Work"));
    EXPECT_EQ(KeyringLookup(folder.NativePath(), "Work"), "");
    EXPECT_FALSE(store.Get("Work").has_value());
    EXPECT_FALSE(store.Remove("Work"));
}

TEST(Keyring, TextTheKeyringCantHoldStaysInTheFile) {
    testsupport::TempFolder folder;
    live::TokenStore store(folder.NativePath());
    store.Put("Work", "in keyring");
    const std::string withZero("a\0b", 3);
    store.Put("Work", withZero);
    EXPECT_EQ(KeyringLookup(folder.NativePath(), "Work"), "");  // the keyring's older value is gone
    EXPECT_EQ(store.Get("Work"), withZero);
}

TEST(KeyringFallback, ABusWithoutAKeyringLeavesSecretsInTheFile) {
    ASSERT_TRUE(live::KeyringSecrets::Reachable());
    testsupport::TempFolder folder;
    live::TokenStore store(folder.NativePath());
    store.Put("Work", "s3cret");
    EXPECT_NE(FileText(store.FilePath()).find("s3cret"), std::string::npos);
    EXPECT_EQ(store.Get("Work"), "s3cret");
    EXPECT_TRUE(store.Remove("Work"));
    EXPECT_FALSE(store.Get("Work").has_value());
}

}  // namespace
