// Live mailboxes through the session against a real IMAP server (Dovecot on 127.0.0.1, one for
// the whole run): the log-on to a saved account, the store, new folders, messages stored with
// their flags, date and attachments (read back by another IMAP client), items an IMAP mailbox
// can't take, TLS with and without the server's CA, a wrong password, and a stored message found
// again by its Message-ID or the export's own header.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "MailDll/live/ImapClient.h"
#include "MailDll/live/TokenStore.h"
#include "MailDll/objects/MailObjects.h"
#include "platform/Text.h"
#include "shared/MailDispatchIds.h"
#include "tests/support/DovecotServer.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::DispatchDriver;
using platform::InvokeKind;
using platform::Variant;
namespace id = maildispatch;

testsupport::DovecotServer& Server() {
    static testsupport::DovecotServer server;
    return server;
}

std::uint64_t FileTimeOf(std::int64_t unixSeconds) {
    return mail::kUnixEpochAsFileTime + static_cast<std::uint64_t>(unixSeconds) * 10000000ULL;
}

std::shared_ptr<mail::MailMessage> NewMail(const std::wstring& messageClass, const std::wstring& subject) {
    auto message = std::make_shared<mail::MailMessage>();
    message->properties.SetUnicode(mail::pid::kMessageClass, messageClass);
    message->properties.SetUnicode(mail::pid::kSubject, subject);
    message->properties.SetUnicode(mail::pid::kBody, L"Hello.");
    return message;
}

std::string Listing(const std::map<std::string, nlohmann::json>& boxes) {
    std::string names;
    for (const auto& [name, box] : boxes) names += name + "; ";
    return names;
}

class LiveServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Server().Available()) GTEST_SKIP() << Server().Reason();
        ASSERT_TRUE(Server().Running()) << Server().Reason();
        ::setenv("QUINTARO_CONFIG_DIR", m_config.NativePath().c_str(), 1);
        const nlohmann::json accounts = {{"accounts",
                                          {{{"name", "Plain"},
                                            {"server", "127.0.0.1"},
                                            {"port", Server().port},
                                            {"security", "none"},
                                            {"user", Server().user},
                                            {"default", true}},
                                           {{"name", "Secure"},
                                            {"server", "127.0.0.1"},
                                            {"port", Server().tlsPort},
                                            {"security", "tls"},
                                            {"user", Server().user}},
                                           {{"name", "Upgraded"},
                                            {"server", "127.0.0.1"},
                                            {"port", Server().port},
                                            {"security", "starttls"},
                                            {"user", Server().user},
                                            {"caFile", Server().caFile}}}}};
        std::ofstream(m_config.NativePath() + "/accounts.json") << accounts.dump();
        live::TokenStore().Put("Plain", Server().password);
        live::TokenStore().Put("Secure", Server().password);
        live::TokenStore().Put("Upgraded", Server().password);
        m_state = std::make_shared<mailobj::SessionState>();
        m_session.AttachDispatch(mailobj::NewSessionObject(m_state));
    }
    void TearDown() override { ::unsetenv("QUINTARO_CONFIG_DIR"); }

    void Logon(const std::wstring& profile, const std::wstring& password = L"") {
        m_session.Invoke(id::kSessionLogon, InvokeKind::Method,
                         {profile, password, false, true, std::int32_t{0}, true});
    }
    std::wstring LogonError(const std::wstring& profile, const std::wstring& password = L"") {
        try {
            Logon(profile, password);
        } catch (const platform::DispatchException& error) {
            EXPECT_EQ(error.Text().find(platform::WideFromUtf8(Server().password)), std::wstring::npos);
            return error.Text();
        }
        return {};
    }
    DispatchDriver DefaultStore() {
        DispatchDriver stores(m_session.Invoke(id::kSessionStores, InvokeKind::PropertyGet).AsObject());
        return DispatchDriver(stores.Invoke(id::kStoresDefaultStore, InvokeKind::PropertyGet).AsObject());
    }
    DispatchDriver RootFolders() {
        DispatchDriver root(
            DefaultStore().Invoke(id::kStoreRootFolder68, InvokeKind::PropertyGet).AsObject());
        return DispatchDriver(root.Invoke(id::kFolderFolders, InvokeKind::PropertyGet).AsObject());
    }
    void CopyInto(const std::shared_ptr<mail::MailMessage>& message, const platform::DispatchPtr& folder) {
        DispatchDriver(mailobj::NewMessageObject(m_state, nullptr, message, false))
            .Invoke(id::kMessageCopyTo, InvokeKind::Method, {folder});
    }
    // The server's mailboxes by decoded name, as another IMAP client reads them.
    std::map<std::string, nlohmann::json> Mailboxes() {
        std::string error;
        const std::string text = Server().ReadMailboxes(error);
        EXPECT_EQ(error, "");
        std::map<std::string, nlohmann::json> byName;
        if (text.empty()) return byName;
        const nlohmann::json read = nlohmann::json::parse(text);
        for (const auto& box : read["mailboxes"]) byName[box["name"].get<std::string>()] = box;
        return byName;
    }

    testsupport::TempFolder m_config;
    mailobj::Session m_state;
    DispatchDriver m_session;
};

TEST_F(LiveServer, MailIsStoredIntoNewFolders) {
    Logon(L"Plain");
    DispatchDriver store = DefaultStore();
    EXPECT_EQ(store.Invoke(id::kStoreKind, InvokeKind::PropertyGet).AsInt(), id::kStoreKindMailbox);
    EXPECT_EQ(store.Invoke(id::kStoreName, InvokeKind::PropertyGet).AsText(),
              platform::WideFromUtf8(Server().user));

    DispatchDriver folders = RootFolders();
    DispatchDriver test(
        folders.Invoke(id::kFoldersAdd, InvokeKind::Method, {L"T\u00e4st", L"IPF.Note"}).AsObject());
    DispatchDriver japanese(
        folders.Invoke(id::kFoldersAdd, InvokeKind::Method, {L"\u65e5\u672c/\u8a9e"}).AsObject());
    EXPECT_EQ(japanese.Invoke(id::kFolderDefaultName, InvokeKind::PropertyGet).AsText(),
              L"\u65e5\u672c_\u8a9e");
    // Made again: the existing mailbox is taken.
    folders.Invoke(id::kFoldersAdd, InvokeKind::Method, {L"T\u00e4st"});
    DispatchDriver first(folders.Invoke(id::kFoldersFirst, InvokeKind::Method).AsObject());
    EXPECT_EQ(first.Invoke(id::kFolderDefaultName, InvokeKind::PropertyGet).AsText(), L"INBOX");
    EXPECT_EQ(folders.Invoke(id::kCollectionCount, InvokeKind::PropertyGet).AsInt(), 3);

    auto mail = NewMail(L"IPM.Note", L"Gr\u00fc\u00dfe");
    mail->properties.SetLong(mail::pid::kMessageFlags, 0x1);  // read
    mail->properties.SetLong(0x1090, 2);                      // flagged
    mail::Bytes when(8);
    for (int i = 0; i < 8; ++i)
        when[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(FileTimeOf(1704460029) >> (8 * i));
    mail->properties.SetBytes(mail::pid::kDeliveryTime, mail::ptype::kSysTime, when);
    mail::MailAttachment attachment;
    attachment.properties.SetLong(mail::pid::kAttachMethod, mail::kAttachByValue);
    attachment.properties.SetUnicode(mail::pid::kAttachLongFileName, L"Bericht \u00e4.pdf");
    const std::string pdf = "%PDF-1.4 test attachment\n";
    attachment.properties.SetBytes(mail::pid::kAttachData, mail::ptype::kBinary,
                                   mail::Bytes(pdf.begin(), pdf.end()));
    mail->attachments.push_back(std::move(attachment));
    CopyInto(mail, test.Object());

    // A new item of the folder, saved.
    DispatchDriver items(test.Invoke(id::kFolderItems, InvokeKind::PropertyGet).AsObject());
    DispatchDriver(items.Invoke(id::kItemsAdd, InvokeKind::Method, {L"IPM.Post"}).AsObject())
        .Invoke(id::kMessageSave, InvokeKind::Method);

    try {
        CopyInto(NewMail(L"IPM.Contact", L"Ann"), japanese.Object());
        ADD_FAILURE() << "a contact was stored";
    } catch (const platform::DispatchException& error) {
        EXPECT_EQ(error.Text(), L"Items of class IPM.Contact can't be stored in an IMAP mailbox.");
    }
    m_session.Invoke(id::kSessionLogoff, InvokeKind::Method);

    auto boxes = Mailboxes();
    ASSERT_TRUE(boxes.contains("T\u00e4st") && boxes.contains("\u65e5\u672c_\u8a9e")) << Listing(boxes);
    EXPECT_TRUE(boxes["\u65e5\u672c_\u8a9e"]["messages"].empty());
    const auto& messages = boxes["T\u00e4st"]["messages"];
    ASSERT_EQ(messages.size(), 2u);
    const auto& stored = messages[0];
    EXPECT_EQ(stored["subject"], "Gr\u00fc\u00dfe");
    const auto flags = stored["flags"].get<std::vector<std::string>>();
    EXPECT_TRUE(std::find(flags.begin(), flags.end(), "\\Seen") != flags.end());
    EXPECT_TRUE(std::find(flags.begin(), flags.end(), "\\Flagged") != flags.end());
    EXPECT_TRUE(std::find(flags.begin(), flags.end(), "\\Answered") == flags.end());
    EXPECT_EQ(stored["internaldate"], "05-Jan-2024 13:07:09 +0000");
    ASSERT_EQ(stored["attachments"].size(), 1u);
    EXPECT_EQ(stored["attachments"][0]["name"], "Bericht \u00e4.pdf");
    EXPECT_EQ(stored["attachments"][0]["sha256"],
              "52b4f03e803526515c85a4a8323f546b43a0f9cc766c19a04628f0211b9e0ae7");
    const auto unread = messages[1]["flags"].get<std::vector<std::string>>();
    EXPECT_TRUE(std::find(unread.begin(), unread.end(), "\\Seen") == unread.end());
}

// Writer threads share the session's few connections.
TEST_F(LiveServer, ManyThreadsStoreAtOnce) {
    Logon(L"Plain");
    const platform::DispatchPtr folder =
        RootFolders().Invoke(id::kFoldersAdd, InvokeKind::Method, {L"Parallel"}).AsObject();
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (int t = 0; t < 10; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 3; ++i) {
                try {
                    CopyInto(NewMail(L"IPM.Note", L"m" + std::to_wstring(t * 3 + i)), folder);
                } catch (const platform::DispatchException&) {
                    ++failures;
                }
            }
        });
    }
    for (auto& writer : writers) writer.join();
    m_session.Invoke(id::kSessionLogoff, InvokeKind::Method);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(Mailboxes()["Parallel"]["messages"].size(), 30u);
}

TEST_F(LiveServer, TlsNeedsTheServersAuthority) {
    const std::wstring untrusted = LogonError(L"Secure");
    EXPECT_NE(untrusted.find(L"certificate"), std::wstring::npos) << untrusted;
    // STARTTLS on the plain port, with the account's own CA file.
    EXPECT_EQ(LogonError(L"Upgraded"), L"");
    m_session.Invoke(id::kSessionCaFile, InvokeKind::PropertyPut, {platform::WideFromUtf8(Server().caFile)});
    EXPECT_EQ(LogonError(L"Secure"), L"");
    EXPECT_EQ(DefaultStore().Invoke(id::kStoreKind, InvokeKind::PropertyGet).AsInt(), id::kStoreKindMailbox);
    m_session.Invoke(id::kSessionLogoff, InvokeKind::Method);
}

TEST_F(LiveServer, WrongPasswordGivesTheServersText) {
    const std::wstring error = LogonError(L"Plain", L"not-the-password-42");
    EXPECT_NE(error.find(L"Authentication failed"), std::wstring::npos) << error;
    EXPECT_EQ(error.find(L"not-the-password-42"), std::wstring::npos) << error;
    EXPECT_FALSE(m_session.Invoke(id::kSessionLoggedOn, InvokeKind::PropertyGet).AsBool());
}

// The server's header search finds a message the export stored by the Message-ID or by the
// export's own header it was written with, and nothing by a text no message holds.
TEST(LiveServerSearch, StoredMessageIsFoundByItsHeader) {
    if (!Server().Available()) GTEST_SKIP() << Server().Reason();
    ASSERT_TRUE(Server().Running()) << Server().Reason();
    live::ImapClient client({"127.0.0.1", Server().port, live::ImapSecurity::None, {}, 5, {}});
    client.Login(Server().user, Server().password);
    try {
        client.Create("Found again");
    } catch (const live::NetError& error) {
        ASSERT_EQ(error.Code(), "ALREADYEXISTS") << error.what();
    }
    const std::string body = "Subject: Figures\r\nFrom: a@example.com\r\n\r\nHello.\r\n";
    client.Append("Found again", {}, std::nullopt, "Message-ID: <figures.7@example.com>\r\n" + body);
    client.Append("Found again", {}, std::nullopt, "X-Quintaro-Export-Id: 0f3a9c2e77d14b65\r\n" + body);
    EXPECT_EQ(client.FindByHeader("Found again", "Message-ID", "<figures.7@example.com>").size(), 1u);
    EXPECT_EQ(client.FindByHeader("Found again", "X-Quintaro-Export-Id", "0f3a9c2e77d14b65").size(), 1u);
    EXPECT_TRUE(client.FindByHeader("Found again", "Message-ID", "<never.sent@example.com>").empty());
    client.Logout();
}

}  // namespace
