// Finding a mailbox's EWS address with POX Autodiscover: the request with the e-mail address is
// POSTed to https://autodiscover.<domain>/autodiscover/autodiscover.xml, then to
// https://<domain>/autodiscover/autodiscover.xml; answers that redirect to another address
// (redirectAddr) or URL (redirectUrl, https only) are followed at most ten times. The answer
// gives the EWS URL of the EXCH protocol (else EXPR) and the public-folder mailbox, if any.
#pragma once

#include <string>

#include "MailDll/live/EwsChannel.h"

namespace live::ews {

inline constexpr int kMaxAutodiscoverRedirects = 10;

struct AutodiscoverResult {
    std::string ewsUrl;
    std::string publicFolderMailbox;  // PublicFolderInformation/SmtpAddress; empty when none
};

// The request XML for the address.
std::string AutodiscoverRequest(const std::string& address);
// True for https URLs, and for http ones to a loopback address.
bool IsSafeUrl(const std::string& url);

// DispatchException when no URL gives an EWS address, when the redirects go round too often,
// and for the refusals EwsChannel::CheckAnswered names.
AutodiscoverResult Autodiscover(EwsChannel& channel, const std::string& address);

}  // namespace live::ews
