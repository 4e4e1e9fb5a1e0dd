// Bearer tokens of one account kept in the token store and renewed through the device-code flow's
// refresh: the stored access token while it has more than a minute left, else a refreshed one.
// One lock serialises renewals, so threads refused together cause a single refresh.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "MailDll/live/AccessTokenSource.h"
#include "MailDll/live/OAuthDeviceFlow.h"
#include "MailDll/live/TokenStore.h"

namespace live {

class OAuthTokenSource : public AccessTokenSource {
public:
    // `storeKey` names the account's entry in the store (its JSON token set, see TokenSet.h).
    OAuthTokenSource(OAuthDeviceFlow& flow, TokenStore& store, std::string storeKey);

    // Keeps tokens from a sign-in for the account; in memory only, for this source, when the
    // store can't be written.
    void Save(const TokenSet& tokens);
    // The current refresh token (it may serve another resource's sign-in); DispatchException when
    // there is no sign-in.
    std::string RefreshToken();

    std::string AccessToken() override;
    std::string Refresh(const std::string& refused) override;

private:
    // The held token set, or with `readStore` (or none held, or about to expire) the later of it
    // and the store's; DispatchException when there is neither.
    TokenSet Current(bool readStore);
    static bool Fresh(const TokenSet& tokens);
    // Writes the tokens to the store, else keeps them in memory; the caller holds the lock.
    void Keep(const TokenSet& tokens);
    std::string Renew(const TokenSet& current);

    OAuthDeviceFlow& m_flow;
    TokenStore& m_store;
    std::string m_key;
    std::mutex m_lock;
    std::optional<TokenSet> m_held;  // the newest token set this source knows
};

}  // namespace live
