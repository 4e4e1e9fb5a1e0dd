// What the mail objects reach of the live back-ends: the log-ons by kind and the saved secrets.
// The back-ends, with the network, TLS, keyring and XML libraries they need, live in a library of
// their own that the mail-store library loads at the first live log-on, so that saving and
// exporting into files never load them. Failures throw platform::DispatchException with a plain
// text for the user, as the back-ends do.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "MailDll/live/ImapClient.h"
#include "MailDll/live/LiveBackend.h"
#include "MailDll/live/LiveLogons.h"

namespace live {

class LiveOpeners {
public:
    // An IMAP mailbox, logged on to at once.
    virtual std::shared_ptr<LiveBackend> OpenImap(ImapEndpoint endpoint, std::string user,
                                                  std::string password) const = 0;
    // A mailbox on an Exchange server or a hosted one, over EWS.
    virtual std::shared_ptr<LiveBackend> OpenEws(const ServerLogon& logon) const = 0;
    // An Office 365 mailbox, its tokens kept in the user's token store.
    virtual CloudMailbox OpenCloud(const std::string& user, const CloudSettings& settings,
                                   const OAuthDeviceFlow::Prompt& prompt,
                                   const std::atomic<bool>& cancel) const = 0;
    // The secret saved for the account in the user's token store; none when none is.
    virtual std::optional<std::string> SavedSecret(const std::string& account) const = 0;

protected:
    ~LiveOpeners() = default;
};

// The openers of the back-ends linked into this program or library.
const LiveOpeners& LinkedLiveOpeners();

// The file name of the library of the live back-ends, and the function it exports that gives
// LinkedLiveOpeners() of its own copy.
inline constexpr char kLiveLibraryFileName[] = "libQuintaroMailLive.so";
inline constexpr char kLiveOpenersExport[] = "QuintaroLiveOpeners";
using LiveOpenersExport = const LiveOpeners* (*)();

}  // namespace live
