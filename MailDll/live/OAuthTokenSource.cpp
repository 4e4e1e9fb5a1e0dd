// The source holds the newest token set it knows and serves its access token while that is not
// about to expire. The store is read again (another session may have renewed the set) only when
// the held set is missing or about to expire, and when a token was refused; a renewal is written
// back, and held in memory alone when the store refuses it. All under the source's lock.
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
    m_held = tokens;
    try {
        m_store.Put(m_key, TokenSetToJson(tokens));
    } catch (const std::runtime_error&) {
        // The tokens still serve this session from memory.
    }
}

std::string OAuthTokenSource::RefreshToken() {
    std::lock_guard guard(m_lock);
    return Current(false).refresh;
}

bool OAuthTokenSource::Fresh(const TokenSet& tokens) {
    return tokens.expiresAt - kExpiryMargin > std::chrono::system_clock::now();
}

TokenSet OAuthTokenSource::Current(bool readStore) {
    if (!readStore && m_held && Fresh(*m_held)) return *m_held;
    const auto text = m_store.Get(m_key);
    const auto stored = text ? TokenSetFromJson(*text) : std::nullopt;
    // The later of the two: a renewal the store could not keep is newer than what it holds.
    if (stored && (!m_held || stored->expiresAt > m_held->expiresAt)) m_held = stored;
    if (!m_held) throw platform::DispatchException(L"No sign-in is saved for this account; sign in again.");
    return *m_held;
}

std::string OAuthTokenSource::Renew(const TokenSet& current) {
    const TokenSet renewed = m_flow.Refresh(current.refresh);
    Keep(renewed);
    return renewed.access;
}

std::string OAuthTokenSource::AccessToken() {
    std::lock_guard guard(m_lock);
    const TokenSet tokens = Current(false);
    if (Fresh(tokens)) return tokens.access;
    return Renew(tokens);
}

std::string OAuthTokenSource::Refresh(const std::string& refused) {
    std::lock_guard guard(m_lock);
    const TokenSet tokens = Current(true);
    // Another thread or session renewed it while this one waited for the lock.
    if (tokens.access != refused) return tokens.access;
    return Renew(tokens);
}

}  // namespace live
