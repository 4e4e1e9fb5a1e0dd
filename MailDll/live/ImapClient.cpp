// The IMAP conversation of one connection: tagged commands, the server's untagged data and
// continuation requests, and literals both ways. Lines and literals from the server are capped in
// size, a command keeps only the untagged responses it asked for and only up to its byte bound,
// and the greeting and every command end by a deadline, so a hostile server can hold neither
// unbounded data nor the caller's time.
#include "MailDll/live/ImapClient.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace live {

namespace {

constexpr std::size_t kMaxLine = 1 << 20;        // one response line without its literals
constexpr std::size_t kMaxLiteral = 16u << 20;   // one literal the server sends
constexpr std::size_t kMaxResponse = 32u << 20;  // a response with its literals
// The slowest link a command's literal is allowed to go over: its deadline grows by a second for
// each such number of bytes.
constexpr std::size_t kSlowLinkBytesPerSecond = 8u << 10;

// Holds the connection to a deadline while it lives.
class DeadlineScope {
public:
    DeadlineScope(NetConnection& connection, std::chrono::milliseconds time) : m_connection(connection) {
        m_connection.SetDeadline(std::chrono::steady_clock::now() + time);
    }
    ~DeadlineScope() { m_connection.SetDeadline(std::nullopt); }
    DeadlineScope(const DeadlineScope&) = delete;
    DeadlineScope& operator=(const DeadlineScope&) = delete;

private:
    NetConnection& m_connection;
};

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

bool StartsWithWord(const std::string& text, const std::string& word) {
    return text.size() >= word.size() && Upper(text.substr(0, word.size())) == word &&
           (text.size() == word.size() || text[word.size()] == ' ');
}

// The value with its quotes and backslashes escaped, as inside a quoted string.
std::string Escaped(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::string Quote(const std::string& value) { return '"' + Escaped(value) + '"'; }

// The literal size a line ends with ("{n}" or "{n+}"); none when it ends otherwise.
std::optional<std::size_t> TrailingLiteral(const std::string& line) {
    if (line.empty() || line.back() != '}') return std::nullopt;
    const std::size_t open = line.rfind('{');
    if (open == std::string::npos) return std::nullopt;
    std::string digits = line.substr(open + 1, line.size() - open - 2);
    if (!digits.empty() && digits.back() == '+') digits.pop_back();
    if (digits.empty() || digits.size() > 10 ||
        !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    return static_cast<std::size_t>(std::stoull(digits));
}

// The response code in brackets at the start of a status text ("[ALREADYEXISTS] ..."), the
// first word of it upper-cased.
std::string ResponseCode(const std::string& text) {
    if (text.empty() || text[0] != '[') return {};
    const std::size_t end = text.find_first_of(" ]");
    return end == std::string::npos ? std::string() : Upper(text.substr(1, end - 1));
}

// A readable text of a server's reply: control characters dropped, length capped.
std::string Printable(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
        if (out.size() >= 400) break;
    }
    return out;
}

// The text with every form the secret can take in a server's answer replaced by "***": as it
// was sent, escaped as in a quoted string, with line breaks turned into spaces (a literal folded
// into the line), and with control characters dropped, each form also escaped. Done before the
// text is cleaned and cut, so neither change lets a part of the secret through.
std::string WithoutSecret(std::string text, const std::string& secret) {
    if (secret.empty()) return text;
    std::string folded = secret;
    std::replace_if(
        folded.begin(), folded.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    std::string printable;
    std::copy_if(secret.begin(), secret.end(), std::back_inserter(printable),
                 [](unsigned char c) { return c >= 0x20 && c != 0x7F; });
    std::vector<std::string> forms;
    for (const std::string& form : {secret, folded, printable}) {
        forms.push_back(form);
        forms.push_back(Escaped(form));
    }
    // The longest first, so a form is not left half replaced by a shorter one inside it.
    std::sort(forms.begin(), forms.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    for (const std::string& form : forms) {
        if (form.empty()) continue;
        for (std::size_t at = 0; (at = text.find(form, at)) != std::string::npos; at += 3)
            text.replace(at, form.size(), "***");
    }
    return text;
}

// The numbers of a "SEARCH n n ..." response (without "* ").
std::vector<std::uint32_t> SearchNumbers(const std::string& line) {
    std::vector<std::uint32_t> numbers;
    std::size_t pos = 6;
    while (pos < line.size()) {
        const std::size_t end = std::min(line.find(' ', pos), line.size());
        const std::string word = line.substr(pos, end - pos);
        if (!word.empty() && word.size() <= 10 &&
            std::all_of(word.begin(), word.end(), [](unsigned char c) { return std::isdigit(c); }) &&
            std::stoull(word) <= UINT32_MAX)
            numbers.push_back(static_cast<std::uint32_t>(std::stoull(word)));
        pos = end + 1;
    }
    return numbers;
}

// Reads a quoted string or an atom at the position; false when neither is there.
bool ReadString(const std::string& line, std::size_t& pos, std::string& out, bool& isNil) {
    out.clear();
    isNil = false;
    if (pos >= line.size()) return false;
    if (line[pos] == '"') {
        for (++pos; pos < line.size(); ++pos) {
            if (line[pos] == '\\' && pos + 1 < line.size()) {
                out += line[++pos];
            } else if (line[pos] == '"') {
                ++pos;
                return true;
            } else {
                out += line[pos];
            }
        }
        return false;
    }
    const std::size_t end = line.find(' ', pos);
    out = line.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? line.size() : end;
    isNil = Upper(out) == "NIL";
    return !out.empty();
}

// One "LIST (flags) delimiter name" line (without "* LIST "); none when it does not parse.
std::optional<ImapMailbox> ParseListLine(const std::string& line) {
    if (line.empty() || line[0] != '(') return std::nullopt;
    const std::size_t close = line.find(')');
    if (close == std::string::npos || close + 1 >= line.size()) return std::nullopt;
    ImapMailbox mailbox;
    const std::string flags = Upper(line.substr(1, close - 1));
    mailbox.selectable =
        flags.find("\\NOSELECT") == std::string::npos && flags.find("\\NONEXISTENT") == std::string::npos;
    std::size_t pos = close + 2;
    std::string text;
    bool isNil = false;
    if (!ReadString(line, pos, text, isNil)) return std::nullopt;
    if (!isNil && text.size() != 1) return std::nullopt;
    mailbox.delimiter = isNil ? 0 : text[0];
    if (pos >= line.size() || line[pos] != ' ') return std::nullopt;
    ++pos;
    if (!ReadString(line, pos, mailbox.name, isNil)) return std::nullopt;
    return mailbox;
}

}  // namespace

ImapClient::ImapClient(const ImapEndpoint& endpoint) : m_endpoint(endpoint) {
    const bool plain = endpoint.security == ImapSecurity::None;
    m_connection =
        std::make_unique<NetConnection>(endpoint.host, endpoint.port, endpoint.timeoutSeconds, plain);
    m_loopbackOnly = plain;
    {
        DeadlineScope greeting(*m_connection, endpoint.limits.commandTime);
        if (endpoint.security == ImapSecurity::Tls) m_connection->StartTls(endpoint.host, endpoint.caFiles);
        const std::string greetingLine = ReadResponse();
        if (!StartsWithWord(greetingLine, "* OK") && !StartsWithWord(greetingLine, "* PREAUTH"))
            throw NetError("The server refused the connection: " + Printable(greetingLine));
        NoteCapabilities(greetingLine.substr(greetingLine.find(' ', 2) + 1));
    }
    if (endpoint.security == ImapSecurity::StartTls) {
        if (!Capabilities().contains("STARTTLS")) throw NetError("The server does not offer STARTTLS.");
        Run({{"STARTTLS"}});
        m_buffer.clear();  // nothing sent before TLS may be taken as sent in it
        DeadlineScope handshake(*m_connection, endpoint.limits.commandTime);
        m_connection->StartTls(endpoint.host, endpoint.caFiles);
        m_capabilitiesKnown = false;
    }
}

ImapClient::~ImapClient() = default;

const std::set<std::string>& ImapClient::Capabilities() {
    if (!m_capabilitiesKnown) Run({{"CAPABILITY"}});
    return m_capabilities;
}

void ImapClient::Login(const std::string& user, const std::string& password) {
    if (!m_connection->IsEncrypted() && !m_loopbackOnly)
        throw NetError("The password is not sent without encryption.");
    if (Capabilities().contains("LOGINDISABLED")) throw NetError("The server does not allow this log-on.");
    std::vector<Part> parts{{"LOGIN "}};
    AddString(parts, user);
    parts.push_back({" "});
    AddString(parts, password);
    m_capabilitiesKnown = false;
    // A server that repeats what it was sent must not bring the password into a text.
    Run(std::move(parts), {}, password);
}

std::vector<ImapMailbox> ImapClient::List(const std::string& pattern) {
    std::vector<Part> parts{{"LIST \"\" "}};
    AddString(parts, pattern);
    const Reply reply = Run(std::move(parts), "LIST");
    std::vector<ImapMailbox> mailboxes;
    for (const std::string& line : reply.untagged) {
        if (!StartsWithWord(line, "LIST")) continue;
        if (auto mailbox = ParseListLine(line.substr(5)); mailbox && !mailbox->name.empty())
            mailboxes.push_back(std::move(*mailbox));
    }
    return mailboxes;
}

char ImapClient::Delimiter() {
    const Reply reply = Run({{"LIST \"\" \"\""}}, "LIST");
    for (const std::string& line : reply.untagged) {
        if (!StartsWithWord(line, "LIST")) continue;
        if (const auto mailbox = ParseListLine(line.substr(5))) return mailbox->delimiter;
    }
    return 0;
}

void ImapClient::Create(const std::string& mailbox) {
    std::vector<Part> parts{{"CREATE "}};
    AddString(parts, mailbox);
    Run(std::move(parts));
}

void ImapClient::Append(const std::string& mailbox, const std::vector<std::string>& flags,
                        const std::optional<std::string>& internalDate, const std::string& message) {
    std::vector<Part> parts{{"APPEND "}};
    AddString(parts, mailbox);
    std::string flagText;
    for (const std::string& flag : flags) flagText += (flagText.empty() ? "" : " ") + flag;
    parts.push_back({" (" + flagText + ")"});
    if (internalDate) parts.push_back({" \"" + *internalDate + "\""});
    parts.push_back({" "});
    parts.push_back({message, true});
    Run(std::move(parts));
}

std::vector<std::uint32_t> ImapClient::FindByHeader(const std::string& mailbox, const std::string& field,
                                                    const std::string& text) {
    std::vector<Part> examine{{"EXAMINE "}};
    AddString(examine, mailbox);
    Run(std::move(examine));
    std::vector<Part> search{{"UID SEARCH HEADER "}};
    AddString(search, field);
    search.push_back({" "});
    AddString(search, text);
    std::vector<std::uint32_t> uids;
    for (const std::string& line : Run(std::move(search), "SEARCH").untagged) {
        const std::vector<std::uint32_t> found = SearchNumbers(line);
        uids.insert(uids.end(), found.begin(), found.end());
    }
    return uids;
}

void ImapClient::Logout() {
    try {
        Run({{"LOGOUT"}});
    } catch (const NetError&) {
    }
    m_connection.reset();
}

void ImapClient::AddString(std::vector<Part>& parts, const std::string& value) {
    if (value.find('\0') != std::string::npos) throw NetError("A text for the server holds a NUL character.");
    const bool quotable = value.size() < 1000 && std::all_of(value.begin(), value.end(), [](unsigned char c) {
                              return c >= 0x20 && c < 0x7F;
                          });
    if (quotable) {
        parts.back().bytes += Quote(value);
    } else {
        parts.push_back({value, true});
        parts.push_back({""});
    }
}

ImapClient::Reply ImapClient::Run(std::vector<Part> parts, const std::string& keep,
                                  const std::string& secret) {
    if (!m_connection) throw NetError("The connection to the server is closed.");
    std::size_t literalBytes = 0;
    for (const Part& part : parts) literalBytes += part.literal ? part.bytes.size() : 0;
    DeadlineScope deadline(*m_connection, m_endpoint.limits.commandTime +
                                              std::chrono::seconds(literalBytes / kSlowLinkBytesPerSecond));
    const std::string tag = "Q" + std::to_string(m_nextTag++);
    const bool literalPlus = m_capabilitiesKnown && m_capabilities.contains("LITERAL+");
    std::string pending = tag + " ";
    for (const Part& part : parts) {
        if (!part.literal) {
            pending += part.bytes;
            continue;
        }
        pending += "{" + std::to_string(part.bytes.size()) + (literalPlus ? "+}\r\n" : "}\r\n");
        m_connection->Write(pending);
        pending.clear();
        if (!literalPlus) WaitForContinuation(tag, secret);
        m_connection->Write(part.bytes);
    }
    m_connection->Write(pending + "\r\n");
    Reply reply;
    std::size_t keptBytes = 0;
    for (;;) {
        const std::string line = ReadResponse();
        if (line.rfind("* ", 0) == 0) {
            NoteCapabilities(line.substr(2));
            if (keep.empty() || !StartsWithWord(line.substr(2), keep)) continue;
            keptBytes += line.size() + sizeof(std::string);
            if (keptBytes > m_endpoint.limits.keptBytes)
                throw NetError("The server sent more data for one command than allowed.");
            reply.untagged.push_back(line.substr(2));
            continue;
        }
        if (line.rfind(tag + " ", 0) != 0) continue;  // a continuation or another tag's reply
        const std::string rest = line.substr(tag.size() + 1);
        const std::size_t space = rest.find(' ');
        const std::string status = Upper(rest.substr(0, space));
        reply.text = space == std::string::npos ? std::string() : rest.substr(space + 1);
        NoteCapabilities(reply.text.substr(0, reply.text.find(']')));
        if (status == "OK") return reply;
        throw Refusal(reply.text, secret);
    }
}

NetError ImapClient::Refusal(const std::string& text, const std::string& secret) {
    const std::string shown = WithoutSecret(text, secret);
    return NetError("The server answered: " + Printable(shown), ResponseCode(shown));
}

void ImapClient::WaitForContinuation(const std::string& tag, const std::string& secret) {
    for (;;) {
        const std::string line = ReadResponse();
        if (line.rfind("+", 0) == 0) return;
        if (line.rfind(tag + " ", 0) == 0)
            throw Refusal(line.substr(line.find(' ', tag.size() + 1) + 1), secret);
    }
}

std::string ImapClient::ReadResponse() {
    std::string line = ReadLine();
    while (const auto size = TrailingLiteral(line)) {
        if (*size > kMaxLiteral || line.size() + *size > kMaxResponse)
            throw NetError("The server sent more data than expected.");
        line.erase(line.rfind('{'));
        std::string literal;
        ReadBytes(literal, *size);
        // Folded in as a quoted string; line breaks inside would split the response, so they go.
        std::replace_if(
            literal.begin(), literal.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
        line += Quote(literal);
        line += ReadLine();
    }
    return line;
}

std::string ImapClient::ReadLine() {
    // Where the search for the line's end goes on, so a long line is not searched again and again.
    std::size_t from = 0;
    for (;;) {
        const std::size_t end = m_buffer.find("\r\n", from);
        from = m_buffer.empty() ? 0 : m_buffer.size() - 1;
        if (end != std::string::npos) {
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 2);
            return line;
        }
        if (m_buffer.size() > kMaxLine) throw NetError("The server sent a line longer than allowed.");
        char chunk[16384];
        m_buffer.append(chunk, m_connection->Read(chunk, sizeof chunk));
    }
}

void ImapClient::ReadBytes(std::string& out, std::size_t count) {
    while (m_buffer.size() < count) {
        char chunk[16384];
        m_buffer.append(chunk, m_connection->Read(chunk, sizeof chunk));
    }
    out = m_buffer.substr(0, count);
    m_buffer.erase(0, count);
}

void ImapClient::NoteCapabilities(const std::string& text) {
    std::string rest = text;
    if (!rest.empty() && rest[0] == '[') rest.erase(0, 1);
    if (!StartsWithWord(rest, "CAPABILITY")) {
        // "OK [CAPABILITY ...]" of a greeting or a tagged reply
        const std::size_t open = rest.find("[CAPABILITY ");
        if (open == std::string::npos) return;
        rest = rest.substr(open + 1);
    }
    const std::size_t end = rest.find(']');
    const std::size_t start = std::min<std::size_t>(rest.size(), 11);  // after "CAPABILITY "
    std::string words =
        rest.substr(start, end == std::string::npos || end < start ? std::string::npos : end - start);
    m_capabilities.clear();
    std::size_t pos = 0;
    while (pos < words.size()) {
        const std::size_t space = words.find(' ', pos);
        const std::string word =
            words.substr(pos, space == std::string::npos ? std::string::npos : space - pos);
        if (!word.empty()) m_capabilities.insert(Upper(word));
        pos = space == std::string::npos ? words.size() : space + 1;
    }
    m_capabilitiesKnown = true;
}

}  // namespace live
