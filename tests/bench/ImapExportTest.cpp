// The walker's export into an IMAP mailbox (a private Dovecot on 127.0.0.1), read back with
// Python's imaplib: every exported folder arrives below the chosen folder with its messages'
// subjects, dates and attachment bytes, and items IMAP can't hold are counted as failed.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "tests/bench/WalkRun.h"
#include "tests/support/DovecotServer.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

std::string Sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

// The hashes of every file below the folder, sorted.
std::vector<std::string> FileHashes(const fs::path& folder) {
    std::vector<std::string> hashes;
    if (!fs::exists(folder)) return hashes;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        hashes.push_back(Sha256Hex(std::string(std::istreambuf_iterator<char>(in), {})));
    }
    std::sort(hashes.begin(), hashes.end());
    return hashes;
}

std::string Fixture(const std::string& name) {
    return platform::Utf8FromWide(testsupport::FixturePath(name));
}

struct ExportCase {
    const char* store;
    std::size_t exported;
    std::size_t failed;
};

class ImapExport : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server = new testsupport::DovecotServer(); }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override {
        if (!s_server->Available()) GTEST_SKIP() << s_server->Reason();
        ASSERT_TRUE(s_server->Running()) << s_server->Reason();
    }
    static testsupport::DovecotServer* s_server;
    testsupport::TempFolder m_temp;
};

testsupport::DovecotServer* ImapExport::s_server = nullptr;

TEST_F(ImapExport, EveryMailItemArrivesInItsFolder) {
    const ExportCase cases[] = {
        {"hiraoka-Hello_CJK.pst", 1, 0},
        // Its sticky note is no mail item: it fails with its reason; the message arrives.
        {"cyberstart-ancientattachment1.pst", 1, 1},
        {"hiraoka-threeItems.pst", 4, 0},
    };
    int number = 0;
    for (const ExportCase& c : cases) {
        SCOPED_TRACE(c.store);
        const std::string top = "Export " + std::to_string(++number);
        const fs::path saved = fs::path(m_temp.NativePath()) / c.store;
        const walkrun::Result run = walkrun::RunWalker(
            {"--save", saved.string(), "--export-imap", s_server->host + ":" + std::to_string(s_server->port),
             s_server->user, s_server->password, top, Fixture(c.store)});
        ASSERT_EQ(run.exitStatus, 0);
        EXPECT_NE(
            run.output.find("I\t" + std::to_string(c.exported) + "\t" + std::to_string(c.failed) + "\n"),
            std::string::npos)
            << run.output;

        std::string error;
        const std::string text = s_server->ReadMailboxes(error);
        ASSERT_FALSE(text.empty()) << error;
        std::map<std::string, nlohmann::json> mailboxes;
        const nlohmann::json read = nlohmann::json::parse(text);
        for (const auto& mailbox : read["mailboxes"]) mailboxes[mailbox["name"].get<std::string>()] = mailbox;

        std::vector<std::string> arrivedHashes;
        std::size_t arrived = 0;
        for (const auto& [path, folder] : run.folders) {
            const std::string prefix = "Personal Folders";
            // Outside the personal folders: not exported.
            if (path.rfind(prefix, 0) != 0 || path.rfind(prefix + "/Other Folders", 0) == 0) continue;
            const std::string name = top + path.substr(prefix.size());
            ASSERT_TRUE(mailboxes.count(name)) << name;
            const auto& messages = mailboxes[name]["messages"];
            for (const walkrun::Message& message : folder.messages) {
                if (message.messageClass.rfind("IPM.Note", 0) != 0) continue;
                const auto found = std::find_if(messages.begin(), messages.end(), [&](const auto& m) {
                    return m["subject"].template get<std::string>() == message.subject;
                });
                ASSERT_NE(found, messages.end()) << message.subject;
                EXPECT_EQ((*found)["internaldate"].template get<std::string>(),
                          testsupport::DovecotServer::InternalDateOf(message.time));
                for (const auto& attachment : (*found)["attachments"])
                    arrivedHashes.push_back(attachment["sha256"].template get<std::string>());
            }
            arrived += messages.size();
        }
        EXPECT_EQ(arrived, c.exported);
        std::sort(arrivedHashes.begin(), arrivedHashes.end());
        EXPECT_EQ(arrivedHashes, FileHashes(saved));
    }
}

TEST_F(ImapExport, WrongPasswordEndsTheRunWithoutShowingIt) {
    const std::string wrong = "Wrong-Pass-Marker-7731";
    const walkrun::Result run =
        walkrun::RunWalker({"--export-imap", s_server->host + ":" + std::to_string(s_server->port),
                            s_server->user, wrong, "Never", Fixture("hiraoka-Hello_CJK.pst")});
    EXPECT_EQ(run.exitStatus, 5);
    EXPECT_EQ(run.output.find(wrong), std::string::npos);
}

}  // namespace
