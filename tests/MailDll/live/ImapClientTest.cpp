// The IMAP connection without a real server: the loopback rule for plain text, a server that
// never answers, a scripted server that asks for each literal (no LITERAL+), refuses the log-on
// and repeats the password in its text, and one that drops a pooled connection.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "MailDll/live/ImapBackend.h"
#include "MailDll/live/ImapClient.h"
#include "platform/Dispatch.h"

namespace {

TEST(ImapClient, LoopbackAddressesAreToldApart) {
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", true},  {"127.200.3.4", true}, {"::1", true},         {"::ffff:127.0.0.1", true},
        {"128.0.0.1", false}, {"10.0.0.1", false},   {"::2", false},        {"::ffff:10.0.0.1", false},
        {"localhost", false}, {"", false},           {"127.0.0.1 ", false}, {"0.0.0.0", false},
    };
    for (const auto& [address, loopback] : cases)
        EXPECT_EQ(live::IsLoopbackAddress(address), loopback) << address;
}

std::string ErrorOf(const live::ImapEndpoint& endpoint) {
    try {
        live::ImapClient client(endpoint);
    } catch (const live::NetError& error) {
        return error.what();
    }
    return {};
}

TEST(ImapClient, PlainTextGoesOnlyToLoopback) {
    // 192.0.2.1 is never routed: a connect attempt would hang until the time limit.
    const auto started = std::chrono::steady_clock::now();
    const std::string error = ErrorOf({"192.0.2.1", 143, live::ImapSecurity::None, {}, 5});
    EXPECT_NE(error.find("only allowed to this computer"), std::string::npos) << error;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

// A listening socket on 127.0.0.1 with a free port.
struct Listener {
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd, 4);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd); }
    int fd = -1;
    int port = 0;
};

TEST(ImapClient, SilentServerEndsInATimeOut) {
    Listener silent;  // the kernel accepts the connection; nobody ever writes
    const auto started = std::chrono::steady_clock::now();
    const std::string error = ErrorOf({"127.0.0.1", silent.port, live::ImapSecurity::None, {}, 1});
    EXPECT_NE(error.find("timed out"), std::string::npos) << error;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

// Reads one CRLF-ended line from the socket.
std::string ReadLine(int fd) {
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1) {
        line += c;
        if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) return line;
    }
    return line;
}

void Send(int fd, const std::string& text) { (void)!::write(fd, text.data(), text.size()); }

TEST(ImapClient, LiteralsWaitForTheServerAndRefusalsHideThePassword) {
    Listener server;
    const std::string password = "p\"w\xc3\xa4rd";  // a quote and an 8-bit byte: sent as a literal
    std::string seenLogin, seenLiteral;
    std::thread fake([&] {
        const int fd = ::accept(server.fd, nullptr, nullptr);
        Send(fd, "* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n");
        seenLogin = ReadLine(fd);  // Q1 LOGIN "user" {n}
        Send(fd, "+ go ahead\r\n");
        std::string literal(password.size() + 2, '\0');
        for (std::size_t got = 0; got < literal.size();) {
            const ssize_t n = ::read(fd, literal.data() + got, literal.size() - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        seenLiteral = literal;
        Send(fd, "Q1 NO [AUTHENTICATIONFAILED] Wrong password " + password + "\r\n");
        ReadLine(fd);
        ::close(fd);
    });
    std::string error;
    try {
        live::ImapClient client({"127.0.0.1", server.port, live::ImapSecurity::None, {}, 5});
        client.Login("user", password);
    } catch (const live::NetError& failure) {
        error = failure.what();
        EXPECT_EQ(failure.Code(), "AUTHENTICATIONFAILED");
    }
    fake.join();
    EXPECT_EQ(seenLogin, "Q1 LOGIN \"user\" {" + std::to_string(password.size()) + "}\r\n");
    EXPECT_EQ(seenLiteral, password + "\r\n");
    EXPECT_NE(error.find("Wrong password"), std::string::npos) << error;
    EXPECT_EQ(error.find(password), std::string::npos) << error;
}

// A server drops a connection the pool kept (as servers drop idle ones): the next task runs on a
// new connection instead of failing.
TEST(ImapBackend, DroppedIdleConnectionIsReplaced) {
    Listener server;
    std::vector<std::string> commands;
    std::thread fake([&] {
        for (int connection = 0; connection < 2; ++connection) {
            const int fd = ::accept(server.fd, nullptr, nullptr);
            Send(fd, "* OK [CAPABILITY IMAP4rev1 LITERAL+] ready\r\n");
            for (std::string line; !(line = ReadLine(fd)).empty();) {
                const std::string tag = line.substr(0, line.find(' '));
                const std::string command = line.substr(tag.size() + 1, line.size() - tag.size() - 3);
                commands.push_back(command);
                if (command.rfind("LIST", 0) == 0) Send(fd, "* LIST (\\Noselect) \"/\" \"\"\r\n");
                Send(fd, tag + " OK done\r\n");
                if (connection == 0 && command.rfind("LIST", 0) == 0) break;  // dropped while idle
            }
            ::close(fd);
        }
    });
    {
        live::ImapBackend backend({"127.0.0.1", server.port, live::ImapSecurity::None, {}, 5}, "user", "pw");
        const live::LiveFolder made =
            backend.CreateFolder(backend.Root(live::StoreRole::Mailbox), L"Archive/2024", L"");
        EXPECT_EQ(made.id, "Archive_2024");
    }
    fake.join();
    const std::vector<std::string> expected = {"LOGIN \"user\" \"pw\"", "LIST \"\" \"\"",
                                               "LOGIN \"user\" \"pw\"", "CREATE \"Archive_2024\"", "LOGOUT"};
    EXPECT_EQ(commands, expected);
}

}  // namespace
