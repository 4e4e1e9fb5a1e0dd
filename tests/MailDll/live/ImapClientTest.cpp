// The IMAP connection without a real server: the loopback rule for plain text, a server that
// never answers, a scripted server that asks for each literal (no LITERAL+), refuses the log-on
// and repeats the password in its text, one that drops a pooled connection, servers that trickle
// their bytes or flood a command with data, and one that drops the connection after storing an
// appended message.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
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
    const std::string error = ErrorOf({"192.0.2.1", 143, live::ImapSecurity::None, {}, 5, {}});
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
    const std::string error = ErrorOf({"127.0.0.1", silent.port, live::ImapSecurity::None, {}, 1, {}});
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

// Sends the text; false when the client has gone (no SIGPIPE).
bool Send(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads exactly `count` bytes (fewer when the client goes).
std::string ReadBytes(int fd, std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::read(fd, bytes.data() + got, count - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

// A server thread that serves one connection with the script and closes it.
std::thread ServeOne(const Listener& server, std::function<void(int)> script) {
    return std::thread([fd = server.fd, script = std::move(script)] {
        const int connection = ::accept(fd, nullptr, nullptr);
        script(connection);
        ::close(connection);
    });
}

live::ImapEndpoint TestEndpoint(const Listener& server) {
    return {"127.0.0.1", server.port, live::ImapSecurity::None, {}, 5, {}};
}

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
        live::ImapClient client({"127.0.0.1", server.port, live::ImapSecurity::None, {}, 5, {}});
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

// A server that sends a byte now and then never lets a read time out; the greeting and each command
// still end by their deadline, with its text (the 5 s read time-out is never reached).
TEST(ImapClient, TricklingServerEndsAtTheDeadline) {
    for (const bool duringCommand : {false, true}) {
        SCOPED_TRACE(duringCommand ? "command" : "greeting");
        Listener server;
        std::thread fake = ServeOne(server, [&](int fd) {
            if (duringCommand) {
                Send(fd, "* OK [CAPABILITY IMAP4rev1] ready\r\n");
                ReadLine(fd);
            }
            // A line that never ends, at most about 10 s long: the client hangs up long before.
            for (int i = 0; i < 500 && Send(fd, duringCommand ? "Q" : "*"); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        });
        std::string error;
        try {
            live::ImapEndpoint endpoint = TestEndpoint(server);
            endpoint.limits.commandTime = std::chrono::milliseconds(300);
            live::ImapClient client(endpoint);
            client.Login("user", "pw");
        } catch (const live::NetError& failure) {
            error = failure.what();
        }
        fake.join();
        EXPECT_EQ(error, live::NetConnection::kDeadlineText);
    }
}

// A server that floods a LIST with mailboxes: the command fails once it has kept its bound, and the
// flood is cut there instead of being read to its end.
TEST(ImapClient, FloodOfUntaggedDataIsCutAtTheBound) {
    Listener server;
    constexpr std::size_t kFlood = 32u << 20;
    std::size_t sent = 0;
    std::thread fake = ServeOne(server, [&](int fd) {
        Send(fd, "* OK [CAPABILITY IMAP4rev1] ready\r\n");
        const std::string line = ReadLine(fd);
        std::string batch;
        for (int i = 0; batch.size() < 65536; ++i)
            batch += "* LIST () \"/\" \"mailbox-" + std::to_string(i) + "\"\r\n";
        while (sent < kFlood && Send(fd, batch)) sent += batch.size();
        Send(fd, line.substr(0, line.find(' ')) + " OK done\r\n");
    });
    std::string error;
    try {
        live::ImapEndpoint endpoint = TestEndpoint(server);
        endpoint.limits.keptBytes = 1u << 20;
        live::ImapClient client(endpoint);
        client.List();
    } catch (const live::NetError& failure) {
        error = failure.what();
    }
    fake.join();
    EXPECT_NE(error.find("more data for one command than allowed"), std::string::npos) << error;
    EXPECT_LT(sent, kFlood);
}

// A refused log-on shows the server's reason and no form of the password the server echoed: as
// sent in a quoted string, raw, with control characters dropped, folded in from a literal, or cut
// by the length cap of the text.
TEST(ImapClient, RefusedLogonShowsNoFormOfThePassword) {
    const std::string longPassword = "Long-" + std::string(450, 'k') + "-End";
    const std::pair<std::string, std::string> cases[] = {
        {"pa\"ss\\word!", "pa\\\"ss\\\\word!"},      // echoed as quoted on the wire
        {"pa\"ss\\word!", "pa\"ss\\word!"},          // echoed unescaped
        {"tab\tbed-pass", "tab\tbed-pass"},          // the control character dropped in the text
        {"tab\tbed-pass", "{12}\r\ntab\tbed-pass"},  // echoed in a literal
        {longPassword, longPassword},                // longer than the text may be
    };
    for (const auto& [password, echo] : cases) {
        SCOPED_TRACE(echo.substr(0, 40));
        Listener server;
        std::thread fake = ServeOne(server, [&](int fd) {
            Send(fd, "* OK [CAPABILITY IMAP4rev1 LITERAL+] ready\r\n");
            std::string line = ReadLine(fd);
            if (line.size() > 4 && line.compare(line.size() - 4, 4, "+}\r\n") == 0) {
                const std::size_t open = line.rfind('{');
                ReadBytes(fd, std::stoul(line.substr(open + 1)));
                ReadLine(fd);
            }
            Send(fd, "Q1 NO [AUTHENTICATIONFAILED] Invalid credentials for " + echo + "\r\n");
            ReadLine(fd);
        });
        std::string error;
        std::string code;
        try {
            live::ImapClient client(TestEndpoint(server));
            client.Login("user", password);
        } catch (const live::NetError& failure) {
            error = failure.what();
            code = failure.Code();
        }
        fake.join();
        EXPECT_EQ(code, "AUTHENTICATIONFAILED");
        EXPECT_NE(error.find("Invalid credentials"), std::string::npos) << error;
        // No six characters of the password in a row (control characters left out).
        std::string printable;
        std::copy_if(password.begin(), password.end(), std::back_inserter(printable),
                     [](unsigned char c) { return c >= 0x20; });
        for (std::size_t at = 0; at + 6 <= printable.size(); ++at)
            ASSERT_EQ(error.find(printable.substr(at, 6)), std::string::npos) << error;
    }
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
        live::ImapBackend backend({"127.0.0.1", server.port, live::ImapSecurity::None, {}, 5, {}}, "user",
                                  "pw");
        const live::LiveFolder made =
            backend.CreateFolder(backend.Root(live::StoreRole::Mailbox), L"Archive/2024", L"");
        EXPECT_EQ(made.id, "Archive_2024");
    }
    fake.join();
    const std::vector<std::string> expected = {"LOGIN \"user\" \"pw\"", "LIST \"\" \"\"",
                                               "LOGIN \"user\" \"pw\"", "CREATE \"Archive_2024\"", "LOGOUT"};
    EXPECT_EQ(commands, expected);
}

// The first quoted strings of a command line, unescaped.
std::vector<std::string> QuotedStrings(const std::string& line) {
    std::vector<std::string> strings;
    for (std::size_t pos = line.find('"'); pos != std::string::npos; pos = line.find('"', pos + 1)) {
        std::string text;
        for (++pos; pos < line.size() && line[pos] != '"'; ++pos)
            text += line[pos] == '\\' ? line[++pos] : line[pos];
        strings.push_back(text);
    }
    return strings;
}

// True when a header line of the message starts with the field's name and holds the text.
bool HeaderHolds(const std::string& message, const std::string& field, const std::string& text) {
    for (std::size_t pos = 0; pos < message.size();) {
        const std::size_t end = std::min(message.find('\n', pos), message.size());
        std::string line = message.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) break;  // the end of the header
        const bool named = line.size() > field.size() && line[field.size()] == ':' &&
                           std::equal(field.begin(), field.end(), line.begin(), [](char a, char b) {
                               return std::tolower(static_cast<unsigned char>(a)) ==
                                      std::tolower(static_cast<unsigned char>(b));
                           });
        if (named && line.find(text, field.size()) != std::string::npos) return true;
    }
    return false;
}

// The connection drops after the server read an APPEND, before its tagged reply: the message is
// looked for on a new connection and appended again only when the server had not stored it, so it
// is there once and the export reports it stored. A message without a Message-ID is found by the
// export's own header.
TEST(ImapBackend, AppendCutOffBeforeItsReplyIsStoredOnce) {
    struct Case {
        bool messageId;
        bool storedBeforeDrop;
    };
    for (const Case c : {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}}) {
        SCOPED_TRACE(std::string(c.messageId ? "Message-ID" : "no Message-ID") +
                     (c.storedBeforeDrop ? ", stored" : ", not stored"));
        Listener server;
        std::vector<std::string> stored;
        std::vector<std::string> commands;
        std::thread fake([&] {
            bool dropped = false;
            for (int connection = 0; connection < 2; ++connection) {
                const int fd = ::accept(server.fd, nullptr, nullptr);
                Send(fd, "* OK [CAPABILITY IMAP4rev1 LITERAL+] ready\r\n");
                for (std::string line; !(line = ReadLine(fd)).empty();) {
                    const std::string tag = line.substr(0, line.find(' '));
                    const std::string words = line.substr(tag.size() + 1, line.size() - tag.size() - 3);
                    const std::string command = words.substr(0, words.find(' '));
                    commands.push_back(command);
                    if (command == "APPEND") {
                        const std::size_t open = line.rfind('{');
                        if (line.compare(line.size() - 4, 4, "+}\r\n") != 0) Send(fd, "+ ready\r\n");
                        const std::string message = ReadBytes(fd, std::stoul(line.substr(open + 1)));
                        ReadLine(fd);
                        if (!dropped && !c.storedBeforeDrop) {
                            dropped = true;
                            break;
                        }
                        stored.push_back(message);
                        if (!dropped) {
                            dropped = true;
                            break;
                        }
                    } else if (command == "LIST") {
                        Send(fd, "* LIST () \"/\" \"\"\r\n");
                    } else if (command == "UID") {
                        const auto strings = QuotedStrings(line);
                        std::string found = "* SEARCH";
                        for (std::size_t i = 0; i < stored.size(); ++i)
                            if (strings.size() == 2 && HeaderHolds(stored[i], strings[0], strings[1]))
                                found += " " + std::to_string(i + 1);
                        Send(fd, found + "\r\n");
                    }
                    Send(fd, tag + " OK done\r\n");
                }
                ::close(fd);
            }
        });
        mail::MailMessage message;
        message.properties.SetUnicode(mail::pid::kSubject, L"Quarterly figures");
        message.properties.SetUnicode(mail::pid::kBody, L"See the numbers.");
        if (c.messageId)
            message.properties.SetUnicode(mail::pid::kInternetMessageId, L"<figures.7@example.com>");
        {
            live::ImapBackend backend(TestEndpoint(server), "user", "pw");
            EXPECT_NO_THROW(backend.AddMessage({"INBOX", L"Inbox", L"IPF.Note"}, message));
        }
        fake.join();
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].find("X-Quintaro-Export-Id:") != std::string::npos, !c.messageId);
        const std::vector<std::string> expected = {
            "LOGIN", "LIST", "APPEND", "LOGIN", "EXAMINE", "UID", c.storedBeforeDrop ? "LOGOUT" : "APPEND"};
        EXPECT_EQ(std::vector<std::string>(commands.begin(),
                                           commands.begin() + std::min<std::size_t>(commands.size(), 7)),
                  expected);
    }
}

}  // namespace
