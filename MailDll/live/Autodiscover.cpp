// POX Autodiscover: the candidate URLs of an address's domain, the walk through them and their
// redirects, and the EWS URL and public-folder mailbox read from a settings answer. Addresses
// and URLs from answers are checked before use: a domain of host characters only, https URLs
// (or http to a loopback address) only.
#include "MailDll/live/Autodiscover.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "MailDll/live/EwsXml.h"
#include "platform/Dispatch.h"
#include "platform/Text.h"

namespace live::ews {

namespace {

using platform::DispatchException;

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool StartsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// The domain of the address, when it is one a URL can be made of.
std::optional<std::string> DomainOf(const std::string& address) {
    const auto at = address.rfind('@');
    if (at == std::string::npos || at + 1 >= address.size()) return std::nullopt;
    const std::string domain = Lower(address.substr(at + 1));
    const bool hostChars = std::all_of(domain.begin(), domain.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '-';
    });
    if (!hostChars || domain.size() > 253 || domain.front() == '.' || domain.front() == '-')
        return std::nullopt;
    return domain;
}

std::vector<std::string> CandidateUrls(const std::string& address) {
    const auto domain = DomainOf(address);
    if (!domain)
        throw DispatchException(L"The address " + platform::WideFromUtf8(address) +
                                L" has no usable domain.");
    return {"https://autodiscover." + *domain + "/autodiscover/autodiscover.xml",
            "https://" + *domain + "/autodiscover/autodiscover.xml"};
}

std::string ProtocolEwsUrl(const XmlElement& account, std::string_view type) {
    for (const XmlElement& protocol : account.children) {
        if (protocol.name != "Protocol") continue;
        if (protocol.ChildText("Type") != type && protocol.Attribute("Type") != type) continue;
        const std::string url = protocol.ChildText("EwsUrl");
        if (!url.empty() && IsSafeUrl(url)) return url;
    }
    return {};
}

}  // namespace

std::string AutodiscoverRequest(const std::string& address) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<Autodiscover "
           "xmlns=\"http://schemas.microsoft.com/exchange/autodiscover/outlook/requestschema/2006\">"
           "<Request><EMailAddress>" +
           Escape(std::string_view(address)) +
           "</EMailAddress><AcceptableResponseSchema>"
           "http://schemas.microsoft.com/exchange/autodiscover/outlook/responseschema/2006a"
           "</AcceptableResponseSchema></Request></Autodiscover>";
}

bool IsSafeUrl(const std::string& url) {
    const std::string lower = Lower(url);
    if (StartsWith(lower, "https://")) return lower.size() > 8;
    for (const char* loopback : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
        const std::string prefix = loopback;
        if (StartsWith(lower, prefix) &&
            (lower.size() == prefix.size() || lower[prefix.size()] == '/' || lower[prefix.size()] == ':'))
            return true;
    }
    return false;
}

AutodiscoverResult Autodiscover(EwsChannel& channel, const std::string& address) {
    std::string current = address;
    std::vector<std::string> urls = CandidateUrls(current);
    int redirects = 0;
    const auto redirect = [&](std::vector<std::string> next) {
        if (++redirects > kMaxAutodiscoverRedirects)
            throw DispatchException(L"Autodiscover was redirected too many times.");
        urls = std::move(next);
    };
    for (std::size_t i = 0; i < urls.size();) {
        const std::string url = urls[i++];
        const HttpResponse response = channel.Post(url, AutodiscoverRequest(current), {});
        if (response.status == 401 || response.status == 403) channel.CheckAnswered(response);
        if (response.status != 200) continue;  // this URL has no Autodiscover; the next may
        const auto answer = ParseXml(response.body);
        const XmlElement* account = answer ? answer->Find("Account") : nullptr;
        if (!account) continue;
        const std::string action = account->ChildText("Action");
        if (action == "redirectAddr") {
            current = account->ChildText("RedirectAddr");
            redirect(CandidateUrls(current));
            i = 0;
        } else if (action == "redirectUrl") {
            const std::string next = account->ChildText("RedirectUrl");
            if (!StartsWith(Lower(next), "https://")) continue;
            redirect({next});
            i = 0;
        } else {
            AutodiscoverResult result;
            result.ewsUrl = ProtocolEwsUrl(*account, "EXCH");
            if (result.ewsUrl.empty()) result.ewsUrl = ProtocolEwsUrl(*account, "EXPR");
            if (result.ewsUrl.empty()) continue;
            if (const XmlElement* publicFolders = answer->Find("PublicFolderInformation"))
                result.publicFolderMailbox = publicFolders->ChildText("SmtpAddress");
            return result;
        }
    }
    throw DispatchException(L"Autodiscover found no Exchange Web Services address for " +
                            platform::WideFromUtf8(address) + L".");
}

}  // namespace live::ews
