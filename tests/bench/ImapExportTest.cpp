// The walker's export into an IMAP mailbox (a private Dovecot on 127.0.0.1), read back with
// Python's imaplib: every exported folder arrives below the chosen folder with its messages'
// subjects, dates and attachment bytes, and items IMAP can't hold are counted as failed. The
// password comes from the environment, and no file the walker writes holds it while it runs.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Text.h"
#include "tests/bench/WalkRun.h"
#include "tests/support/DovecotServer.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Writes the digest as lower-case hex, high half of each byte first: 0x4F becomes "4f". The text
// must have the same form as the hashes in the mailbox listing, since the two are compared as
// strings.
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
    // A run that saved no attachments may leave no folder. That counts as no files, where the
    // iterator below would throw.
    if (!fs::exists(folder)) return hashes;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        hashes.push_back(Sha256Hex(std::string(std::istreambuf_iterator<char>(in), {})));
    }
    // Directory order is not fixed, so both sides of the comparison are sorted. Equal files stay
    // in the list as often as they occur.
    std::sort(hashes.begin(), hashes.end());
    return hashes;
}

std::string Fixture(const std::string& name) {
    return platform::Utf8FromWide(testsupport::FixturePath(name));
}

// An environment variable set for the walkers this test starts, and its old value put back after.
class ScopedVariable {
public:
    // Only the pointer to the name is kept, so the name must outlive the object, as a literal or a
    // constant does.
    ScopedVariable(const char* name, const std::string& value) : m_name(name) {
        // The old value is copied before setenv, which may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv(name)) m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    // A copy would put the old value back a second time, perhaps while the first object still
    // needs the new one.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    // Empty when the variable was not set at all, which differs from being set to an empty text:
    // the destructor removes it in the first case and restores "" in the second.
    std::optional<std::string> m_old;
};

constexpr char kPasswordVariable[] = "QUINTARO_IMAP_PASSWORD";

struct ExportCase {
    const char* store;
    std::size_t exported;
    std::size_t failed;
    int exitStatus;  // 6 when a message was not exported
};

// One server serves the whole suite, so mailboxes made by one test or case are still there for the
// next. The temporary folder is new for each test.
class ImapExport : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server = new testsupport::DovecotServer(); }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override {
        // A server that can't be had skips the test, while one that is there but does not run
        // fails it.
        if (!s_server->Available()) GTEST_SKIP() << s_server->Reason();
        ASSERT_TRUE(s_server->Running()) << s_server->Reason();
    }
    static testsupport::DovecotServer* s_server;
    testsupport::TempFolder m_temp;
};

testsupport::DovecotServer* ImapExport::s_server = nullptr;

TEST_F(ImapExport, EveryMailItemArrivesInItsFolder) {
    const ExportCase cases[] = {
        {"hiraoka-Hello_CJK.pst", 1, 0, 0},
        // Its sticky note is no mail item: it fails with its reason; the message arrives.
        {"cyberstart-ancientattachment1.pst", 1, 1, 6},
        {"hiraoka-threeItems.pst", 4, 0, 0},
    };
    int number = 0;
    for (const ExportCase& c : cases) {
        SCOPED_TRACE(c.store);
        // Each case gets its own top folder, "Export 1", "Export 2" and so on, so that messages of
        // an earlier case are not counted again.
        const std::string top = "Export " + std::to_string(++number);
        const fs::path saved = fs::path(m_temp.NativePath()) / c.store;
        const ScopedVariable password(kPasswordVariable, s_server->password);
        // Saving and exporting in one run gives both sides of the attachment check: the saved
        // files are the expected bytes for what arrives in the mailboxes.
        const walkrun::Result run = walkrun::RunWalker({"--save", saved.string(), "--export-imap",
                                                        s_server->host + ":" + std::to_string(s_server->port),
                                                        s_server->user, top, Fixture(c.store)});
        ASSERT_EQ(run.exitStatus, c.exitStatus);
        // The count line for the second case is "I", 1 and 1, parted by tabs. The line end is part
        // of the searched text, so a failed count of 1 does not match 10.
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
            // The top folder takes the place of "Personal Folders": in the first case "Personal
            // Folders/Inbox" is looked up as "Export 1/Inbox", and "Personal Folders" itself as
            // "Export 1".
            const std::string name = top + path.substr(prefix.size());
            ASSERT_TRUE(mailboxes.count(name)) << name;
            const auto& messages = mailboxes[name]["messages"];
            for (const walkrun::Message& message : folder.messages) {
                // Classes that merely begin with IPM.Note are compared too. Exported items of
                // other classes are not looked up by subject but still count in the total below.
                if (message.messageClass.rfind("IPM.Note", 0) != 0) continue;
                // Takes the first message with this subject, so a store added to the cases needs
                // distinct subjects within each folder.
                const auto found = std::find_if(messages.begin(), messages.end(), [&](const auto& m) {
                    return m["subject"].template get<std::string>() == message.subject;
                });
                ASSERT_NE(found, messages.end()) << message.subject;
                EXPECT_EQ((*found)["internaldate"].template get<std::string>(),
                          testsupport::DovecotServer::InternalDateOf(message.time));
                for (const auto& attachment : (*found)["attachments"])
                    arrivedHashes.push_back(attachment["sha256"].template get<std::string>());
            }
            // Counts what the mailbox holds and not what was matched, so a message that arrived
            // twice or in excess breaks the total.
            arrived += messages.size();
        }
        EXPECT_EQ(arrived, c.exported);
        std::sort(arrivedHashes.begin(), arrivedHashes.end());
        // The hashes are compared over the whole store, which also shows an attachment that was
        // lost, added or repeated.
        EXPECT_EQ(arrivedHashes, FileHashes(saved));
    }
}

TEST_F(ImapExport, WrongPasswordEndsTheRunWithoutShowingIt) {
    const std::string wrong = "Wrong-Pass-Marker-7731";
    const ScopedVariable password(kPasswordVariable, wrong);
    const walkrun::Result run =
        walkrun::RunWalker({"--export-imap", s_server->host + ":" + std::to_string(s_server->port),
                            s_server->user, "Never", Fixture("hiraoka-Hello_CJK.pst")});
    // A refused log-on has its own status, apart from the 6 of a run in which some items failed.
    EXPECT_EQ(run.exitStatus, 5);
    EXPECT_EQ(run.output.find(wrong), std::string::npos);
}

// The bytes of every file below the folder, joined.
std::string FileBytesBelow(const fs::path& folder) {
    std::string bytes;
    // Errors go into ec instead of being thrown. This runs on the server thread, where an escaping
    // exception would end the test program, and the walker is alive while its folder is read.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        bytes.append(std::istreambuf_iterator<char>(in), {});
    }
    return bytes;
}

// A scripted server on 127.0.0.1 looks through the walker's temporary folder when the walker
// sends its log-on, the moment everything the walker prepared for it is written: no file there
// holds the password. The server then refuses the log-on, which ends the run.
TEST(ImapExportSecrets, NoFileHoldsThePasswordWhileTheWalkerLogsOn) {
    testsupport::TempFolder temp;
    const fs::path walkerTemp = fs::path(temp.NativePath());
    const std::string secret = "Secret-Marker-40213";
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is left at 0, so the system picks a free one, and getsockname then fills it in for
    // the walker's argument. Listening starts before the walker does, so its connection can't come
    // too early.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::listen(listener, 4);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    // Both flags start at the failing value, so a log-on that never comes can't pass the test.
    bool loggedOn = false;
    bool secretInFiles = true;
    std::thread server([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        const auto send = [fd](const std::string& text) {
            (void)!::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        };
        send("* OK [CAPABILITY IMAP4rev1 LITERAL+] ready\r\n");
        std::string received;
        // Reads byte by byte up to the first line end. The log-on must be the walker's first
        // command, since a different one would leave loggedOn false.
        char c;
        while (received.find("\r\n") == std::string::npos && ::read(fd, &c, 1) == 1) received += c;
        loggedOn = received.find("LOGIN") != std::string::npos;
        // The search comes before the answer: the walker is still waiting for its reply, so its
        // files are in place.
        secretInFiles = FileBytesBelow(walkerTemp).find(secret) != std::string::npos;
        // An IMAP reply repeats the tag of its command: "A1 LOGIN ..." is answered with "A1 NO
        // ...".
        send(received.substr(0, received.find(' ')) + " NO [AUTHENTICATIONFAILED] Invalid credentials\r\n");
        // Reads on until the walker closes its end. Closing with unread data could reset the
        // connection and lose the refusal.
        while (::read(fd, &c, 1) == 1) {
        }
        ::close(fd);
    });
    walkrun::Result run;
    {
        // The block ends both variables as soon as the walker is done. TMPDIR points the walker at
        // the folder that the server thread searches.
        const ScopedVariable password(kPasswordVariable, secret);
        const ScopedVariable tempFolder("TMPDIR", walkerTemp.string());
        run = walkrun::RunWalker({"--export-imap", "127.0.0.1:" + std::to_string(ntohs(address.sin_port)),
                                  "user", "Never", Fixture("hiraoka-Hello_CJK.pst")});
    }
    // The thread writes the two flags without a lock, so they may be read only after the join.
    server.join();
    ::close(listener);
    EXPECT_EQ(run.exitStatus, 5);
    // Without a log-on the folder was not searched at the right moment, and a missing password
    // would prove nothing.
    EXPECT_TRUE(loggedOn);
    EXPECT_FALSE(secretInFiles);
}

}  // namespace
