// The session's side of live mailboxes without a server: the saved accounts as mail profiles, and
// log-ons that fail before any connection (an unknown account, a broken accounts file, no saved
// password or sign-in, another kind of account, missing log-on arguments).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "MailDll/live/TokenStore.h"
#include "MailDll/objects/MailObjects.h"
#include "platform/Text.h"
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
                                   {"name": "Cloud", "kind": "office365", "user": "ada@example.test"},
                                   {"name": "Pop", "kind": "pop3"}]})");
    EXPECT_EQ(LogonError(L"Mail"), L"There is no password saved for Mail.");
    // An Office 365 account logs on only with a saved sign-in; a password is no sign-in.
    live::TokenStore().Put("Cloud", "token");
    EXPECT_EQ(LogonError(L"Cloud"), L"No sign-in is saved for this account; sign in again.");
    EXPECT_NE(LogonError(L"Pop").find(L"not supported"), std::wstring::npos);
    WriteAccounts("{\"accounts\": [{\"name\": ");
    EXPECT_NE(LogonError(L"Mail").find(L"can't be read"), std::wstring::npos);
    DispatchDriver names(m_session.Invoke(id::kSessionProfileNames, InvokeKind::PropertyGet).AsObject());
    EXPECT_EQ(names.Invoke(id::kProfileNamesCount, InvokeKind::PropertyGet).AsInt(), 0);
}

TEST_F(LiveLogon, MailboxLogonsByServerCheckTheirArgumentsBeforeConnecting) {
    struct Case {
        std::uint32_t operation;
        std::vector<platform::Variant> arguments;
        const wchar_t* failure;
    };
    const Case cases[] = {
        {id::kSessionLogonExchangeMailbox, {L"anna@example.test"}, L"Invalid number of parameters."},
        {id::kSessionLogonExchangeMailbox,
         {L"anna@example.test", L""},
         L"The name of the Exchange server is missing."},
        {id::kSessionLogonHostedExchangeMailbox, {L"a", L"b"}, L"Invalid number of parameters."},
        {id::kSessionLogonHostedExchangeMailbox,
         {L"anna@example.test", L"anna", L"", L"mail.example.test"},
         L"The mailbox's logon name and password are needed."},
    };
    for (const Case& c : cases) {
        try {
            m_session.Object()->Invoke(c.operation, InvokeKind::Method, c.arguments);
            ADD_FAILURE() << platform::Utf8FromWide(c.failure);
        } catch (const platform::DispatchException& error) {
            EXPECT_EQ(error.Text(), c.failure);
        }
    }
}

}  // namespace
