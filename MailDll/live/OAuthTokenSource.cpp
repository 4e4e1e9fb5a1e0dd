// The stored token set is read anew on every call (another session may have renewed it) and
// written back after each refresh, under the source's lock; a renewal the store refused to keep
// is held in memory instead.
#include "MailDll/live/OAuthTokenSource.h"

#include "platform/Dispatch.h"

namespace live {

namespace {

constexpr std::chrono::minutes kExpiryMargin{1};

}  // namespace

OAuthTokenSource::OAuthTokenSource(OAuthDeviceFlow& flow, TokenStore& store, std::string storeKey)
    : m_flow(flow), m_store(store), m_key(std::move(storeKey)) {}

void OAuthTokenSource::Save(const TokenSet& tokens) {
    std::lock_guard guard(m_lock);
    Keep(tokens);
}

void OAuthTokenSource::Keep(const TokenSet& tokens) {
    try {
        m_store.Put(m_key, TokenSetToJson(tokens));
        m_unsaved.reset();
    } catch (const std::runtime_error&) {
        // The tokens still serve this session from memory.
        m_unsaved = tokens;
    }
}

std::string OAuthTokenSource::RefreshToken() {
    std::lock_guard guard(m_lock);
    return Current().refresh;
}

TokenSet OAuthTokenSource::Current() const {
    const auto text = m_store.Get(m_key);
    const auto stored = text ? TokenSetFromJson(*text) : std::nullopt;
    // A renewal the store could not keep is newer than what the store holds.
    if (m_unsaved && (!stored || m_unsaved->expiresAt > stored->expiresAt)) return *m_unsaved;
    if (!stored) throw platform::DispatchException(L"No sign-in is saved for this account; sign in again.");
    return *stored;
}

std::string OAuthTokenSource::Renew(const TokenSet& current) {
    const TokenSet renewed = m_flow.Refresh(current.refresh);
    Keep(renewed);
    return renewed.access;
}

std::string OAuthTokenSource::AccessToken() {
    std::lock_guard guard(m_lock);
    const TokenSet tokens = Current();
    if (tokens.expiresAt - kExpiryMargin > std::chrono::system_clock::now()) return tokens.access;
    return Renew(tokens);
}

std::string OAuthTokenSource::Refresh(const std::string& refused) {
    std::lock_guard guard(m_lock);
    const TokenSet tokens = Current();
    // Another thread renewed it while this one waited for the lock.
    if (tokens.access != refused) return tokens.access;
    return Renew(tokens);
}

}  // namespace live
