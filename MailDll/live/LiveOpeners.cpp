// The live back-ends' openers over the back-ends linked in with them.
#include "MailDll/live/LiveOpeners.h"

#include "MailDll/live/ImapBackend.h"
#include "MailDll/live/TokenStore.h"

namespace live {

namespace {

class LinkedOpeners final : public LiveOpeners {
public:
    std::shared_ptr<LiveBackend> OpenImap(ImapEndpoint endpoint, std::string user,
                                          std::string password) const override {
        return std::make_shared<ImapBackend>(std::move(endpoint), std::move(user), std::move(password));
    }

    std::shared_ptr<LiveBackend> OpenEws(const ServerLogon& logon) const override {
        return OpenEwsMailbox(logon);
    }

    CloudMailbox OpenCloud(const std::string& user, const CloudSettings& settings,
                           const OAuthDeviceFlow::Prompt& prompt,
                           const std::atomic<bool>& cancel) const override {
        TokenStore store;
        return OpenCloudMailbox(user, settings, store, prompt, cancel);
    }

    std::optional<std::string> SavedSecret(const std::string& account) const override {
        return TokenStore().Get(account);
    }
};

}  // namespace

const LiveOpeners& LinkedLiveOpeners() {
    static const LinkedOpeners openers;
    return openers;
}

}  // namespace live
