// Reading EWS answers out of their element trees. Texts from the server are cut to a length
// before they go into an error text; ids and names are taken as they are (they only go back to
// the server escaped, or to the screen).
#include "MailDll/live/EwsAnswers.h"

#include <algorithm>
#include <cctype>

#include "platform/Text.h"

namespace live::ews {

namespace {

constexpr std::size_t kMaxServerText = 400;
constexpr std::size_t kMaxNameLength = 1024;
// The wait after an ErrorServerBusy answer that names no back-off.
constexpr std::chrono::milliseconds kBusyWithoutBackOff{1000};

std::string Cut(std::string text) {
    if (text.size() > kMaxServerText) {
        text.resize(kMaxServerText);
        // Drop a UTF-8 sequence cut in two.
        while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
        if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
        text += "...";
    }
    return text;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The first descendant element with the local name and the attribute value.
const XmlElement* FindWithAttribute(const XmlElement& element, std::string_view local,
                                    std::string_view attribute, std::string_view value) {
    for (const XmlElement& child : element.children) {
        if (child.name == local && child.Attribute(attribute) == value) return &child;
        if (const XmlElement* below = FindWithAttribute(child, local, attribute, value)) return below;
    }
    return nullptr;
}

bool HasCode(const XmlElement& element, std::string_view code) {
    for (const XmlElement& child : element.children) {
        if ((child.name == "ResponseCode" || child.name == "faultcode") &&
            child.text.find(code) != std::string::npos)
            return true;
        if (HasCode(child, code)) return true;
    }
    return false;
}

// A decimal count of at most nine digits; none for anything else.
std::optional<long> Number(const std::string& digits) {
    if (digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    return std::stol(digits);
}

std::wstring Name(const std::string& utf8) {
    std::wstring name = platform::WideFromUtf8(utf8);
    if (name.size() > kMaxNameLength) name.resize(kMaxNameLength);
    return name;
}

}  // namespace

std::string ErrorText(const std::string& text, const std::string& code) {
    if (text.empty()) return code;
    if (code.empty()) return text;
    return text + " (" + code + ")";
}

std::optional<ResponseMessage> FirstResponseMessage(const XmlElement& envelope) {
    const XmlElement* messages = envelope.Find("ResponseMessages");
    if (!messages || messages->children.empty()) return std::nullopt;
    const XmlElement& first = messages->children.front();
    return ResponseMessage{first.Attribute("ResponseClass"), Cut(first.ChildText("ResponseCode")),
                           Cut(first.ChildText("MessageText")), first};
}

std::optional<std::string> FaultText(const XmlElement& envelope) {
    const XmlElement* fault = envelope.Find("Fault");
    if (!fault) return std::nullopt;
    std::string code;
    if (const XmlElement* responseCode = fault->Find("ResponseCode")) code = responseCode->text;
    if (code.empty()) code = fault->ChildText("faultcode");
    return ErrorText(Cut(fault->ChildText("faultstring")), Cut(code));
}

std::optional<std::chrono::milliseconds> ServerBusyWait(const HttpResponse& response) {
    // Most answers don't say it at all; only those that do are parsed here.
    if (response.body.find("ErrorServerBusy") == std::string::npos) return std::nullopt;
    const auto envelope = ParseXml(response.body);
    if (!envelope || !HasCode(*envelope, "ErrorServerBusy")) return std::nullopt;
    if (const XmlElement* value = FindWithAttribute(*envelope, "Value", "Name", "BackOffMilliseconds"))
        if (auto wait = Number(value->text)) return std::chrono::milliseconds(*wait);
    return kBusyWithoutBackOff;
}

bool SaysEwsSwitchedOff(const HttpResponse& response) {
    if (response.status != 401 && response.status != 403) return false;
    static const char* const kMarkers[] = {"ews is disabled", "ewsenabled", "ews has been disabled",
                                           "erroraccessdenied", "access to ews"};
    std::string said = response.body.substr(0, kMaxAnswerBytes);
    for (const char* header : {"x-ms-diagnostics", "WWW-Authenticate"})
        said += "\n" + response.Header(header);
    said = Lower(said);
    return std::any_of(std::begin(kMarkers), std::end(kMarkers),
                       [&](const char* marker) { return said.find(marker) != std::string::npos; });
}

std::vector<LiveFolder> FoldersIn(const XmlElement& message) {
    std::vector<LiveFolder> folders;
    const XmlElement* list = message.Find("Folders");
    if (!list) return folders;
    for (const XmlElement& folder : list->children) {
        if (folder.name == "SearchFolder") continue;
        const XmlElement* id = folder.Child("FolderId");
        if (!id || id->Attribute("Id").empty()) continue;
        folders.push_back({id->Attribute("Id"), Name(folder.ChildText("DisplayName")),
                           Name(folder.ChildText("FolderClass"))});
    }
    return folders;
}

std::optional<std::size_t> NextPageOffset(const XmlElement& message, std::size_t offset) {
    const XmlElement* root = message.Find("RootFolder");
    if (!root || root->Attribute("IncludesLastItemInRange") != "false") return std::nullopt;
    const auto next = Number(root->Attribute("IndexedPagingOffset"));
    // An offset that doesn't move on would ask for the same page for ever.
    if (!next || static_cast<std::size_t>(*next) <= offset) return std::nullopt;
    return static_cast<std::size_t>(*next);
}

}  // namespace live::ews
