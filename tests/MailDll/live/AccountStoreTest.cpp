// The saved accounts and their secrets: the accounts file read with defaults and broken files
// refused whole, and the secrets file written 0600 as a new file that replaces the old one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "MailDll/live/AccountList.h"
#include "MailDll/live/TokenStore.h"
#include "tests/support/TestSupport.h"

namespace {

std::string WriteText(const testsupport::TempFolder& folder, const std::string& name,
                      const std::string& text) {
    const std::string path = folder.NativePath() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(AccountList, AccountsAreReadWithDefaults) {
    testsupport::TempFolder folder;
    const auto list = live::ReadAccountsFile(WriteText(folder, "accounts.json", R"({"accounts": [
        {"name": "Work", "server": "imap.example.net", "user": "ann", "default": true},
        {"name": "Local", "kind": "imap", "server": "127.0.0.1", "port": 1143, "security": "none",
         "user": "bob", "caFile": "/etc/ca.pem"}]})"));
    EXPECT_EQ(list.error, "");
    ASSERT_EQ(list.accounts.size(), 2u);
    EXPECT_EQ(list.accounts[0].port, 993);
    EXPECT_EQ(list.accounts[0].security, "tls");
    EXPECT_EQ(list.accounts[0].kind, "imap");
    EXPECT_TRUE(list.accounts[0].isDefault);
    EXPECT_EQ(list.accounts[1].port, 1143);
    EXPECT_EQ(list.accounts[1].caFile, "/etc/ca.pem");
    EXPECT_FALSE(list.accounts[1].isDefault);
    EXPECT_TRUE(live::ReadAccountsFile(folder.NativePath() + "/none.json").accounts.empty());
}

TEST(AccountList, BrokenFilesGiveNoAccountsAndAReason) {
    const char* const broken[] = {
        "{\"accounts\": [",
        "[]",
        R"({"accounts": {}})",
        R"({"accounts": [{"server": "x"}]})",
        R"({"accounts": [{"name": "A", "port": 70000}]})",
        R"({"accounts": [{"name": "A", "port": "143"}]})",
        R"({"accounts": [{"name": "A", "security": "ssl"}]})",
        R"({"accounts": [{"name": "A"}, {"name": 5}]})",
        "\xff\xfe",
    };
    testsupport::TempFolder folder;
    for (const char* text : broken) {
        const auto list = live::ReadAccountsFile(WriteText(folder, "accounts.json", text));
        EXPECT_TRUE(list.accounts.empty()) << text;
        EXPECT_NE(list.error.find("can't be read"), std::string::npos) << text;
    }
}

TEST(TokenStore, SecretsFileIsPrivateAndReplacedWhole) {
    testsupport::TempFolder parent;
    const std::string folder = parent.NativePath() + "/config";
    live::TokenStore store(folder);
    EXPECT_FALSE(store.Get("Work").has_value());
    store.Put("Work", "s3cret");
    struct stat before {};
    ASSERT_EQ(::stat(store.FilePath().c_str(), &before), 0);
    EXPECT_EQ(before.st_mode & 0777, 0600u);
    struct stat folderInfo {};
    ::stat(folder.c_str(), &folderInfo);
    EXPECT_EQ(folderInfo.st_mode & 0777, 0700u);

    store.Put("Home", "other");
    struct stat after {};
    ::stat(store.FilePath().c_str(), &after);
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed over the old one
    EXPECT_EQ(after.st_mode & 0777, 0600u);
    EXPECT_EQ(store.Get("Work"), "s3cret");
    EXPECT_EQ(store.Get("Home"), "other");
    EXPECT_TRUE(store.Remove("Work"));
    EXPECT_FALSE(store.Remove("Work"));
    EXPECT_FALSE(store.Get("Work").has_value());

    // A broken file counts as empty and is replaced by the next write.
    std::ofstream(store.FilePath(), std::ios::trunc) << "{\"secrets\": ";
    EXPECT_FALSE(store.Get("Home").has_value());
    store.Put("Home", "again");
    EXPECT_EQ(store.Get("Home"), "again");
}

}  // namespace
