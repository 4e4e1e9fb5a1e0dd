// The session's side of live mailboxes without a server: the saved accounts as mail profiles, and
// log-ons that fail before any connection (an unknown account, a broken accounts file, no saved
// password, another kind of account).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "MailDll/live/TokenStore.h"
#include "MailDll/objects/MailObjects.h"
#include "shared/MailDispatchIds.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::DispatchDriver;
using platform::InvokeKind;
namespace id = maildispatch;

class LiveLogon : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("QUINTARO_CONFIG_DIR", m_config.NativePath().c_str(), 1);
        m_session.AttachDispatch(mailobj::NewSessionObject(std::make_shared<mailobj::SessionState>()));
    }
    void TearDown() override { ::unsetenv("QUINTARO_CONFIG_DIR"); }

    void WriteAccounts(const std::string& text) {
        std::ofstream(m_config.NativePath() + "/accounts.json", std::ios::trunc) << text;
    }
    std::wstring LogonError(const std::wstring& profile) {
        try {
            m_session.Invoke(id::kSessionLogon, InvokeKind::Method,
                             {profile, L"", false, true, std::int32_t{0}, true});
        } catch (const platform::DispatchException& error) {
            return error.Text();
        }
        return {};
    }

    testsupport::TempFolder m_config;
    DispatchDriver m_session;
};

TEST_F(LiveLogon, AccountsAreTheMailProfiles) {
    WriteAccounts(
        R"({"accounts": [{"name": "Work"}, {"name": "Home", "default": true}, {"name": "Spare"}]})");
    DispatchDriver names(m_session.Invoke(id::kSessionProfileNames, InvokeKind::PropertyGet).AsObject());
    ASSERT_EQ(names.Invoke(id::kProfileNamesCount, InvokeKind::PropertyGet).AsInt(), 3);
    EXPECT_EQ(names.Invoke(id::kProfileNamesItem, InvokeKind::Method, {std::int32_t{1}}).AsText(), L"Work");
    EXPECT_EQ(names.Invoke(id::kProfileNamesItem, InvokeKind::Method, {std::int32_t{3}}).AsText(), L"Spare");
    EXPECT_EQ(names.Invoke(id::kProfileNamesDefault, InvokeKind::PropertyGet).AsText(), L"Home");
    EXPECT_THROW(names.Invoke(id::kProfileNamesItem, InvokeKind::Method, {std::int32_t{4}}),
                 platform::DispatchException);

    WriteAccounts(R"({"accounts": [{"name": "Work"}]})");
    DispatchDriver single(m_session.Invoke(id::kSessionProfileNames, InvokeKind::PropertyGet).AsObject());
    EXPECT_EQ(single.Invoke(id::kProfileNamesDefault, InvokeKind::PropertyGet).AsText(), L"");
}

TEST_F(LiveLogon, LogonsThatCantConnectSayWhy) {
    EXPECT_EQ(LogonError(L"Nobody"), L"There is no mail profile named Nobody.");
    WriteAccounts(R"({"accounts": [{"name": "Mail", "server": "127.0.0.1", "security": "none"},
                                   {"name": "Cloud", "kind": "office365"}]})");
    EXPECT_EQ(LogonError(L"Mail"), L"There is no password saved for Mail.");
    live::TokenStore().Put("Cloud", "token");
    EXPECT_NE(LogonError(L"Cloud").find(L"not supported"), std::wstring::npos);
    WriteAccounts("{\"accounts\": [{\"name\": ");
    EXPECT_NE(LogonError(L"Mail").find(L"can't be read"), std::wstring::npos);
    DispatchDriver names(m_session.Invoke(id::kSessionProfileNames, InvokeKind::PropertyGet).AsObject());
    EXPECT_EQ(names.Invoke(id::kProfileNamesCount, InvokeKind::PropertyGet).AsInt(), 0);
}

TEST_F(LiveLogon, MailboxLogonsByServerTakeThreeOrFourArguments) {
    for (const auto& arguments : {std::vector<platform::Variant>{L"a", L"b", L"c"},
                                  std::vector<platform::Variant>{L"a", L"b", L"c", L"server"}}) {
        try {
            m_session.Object()->Invoke(id::kSessionLogonHostedExchangeMailbox, InvokeKind::Method, arguments);
            ADD_FAILURE();
        } catch (const platform::DispatchException& error) {
            EXPECT_EQ(error.Text(), L"Logging on to a live mailbox is not supported.");
        }
    }
}

}  // namespace
