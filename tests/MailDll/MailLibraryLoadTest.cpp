// The built mail-store library loaded by name, as the main program loads it: its exports and its
// object factory.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "MailDll/MailExports.h"
#include "MailDll/msg/MsgReader.h"
#include "platform/Text.h"
#include "shared/CMessageInfo.h"
#include "shared/CSCPropertySet.h"
#include "shared/MailDispatchIds.h"
#include "tests/support/TestSupport.h"

namespace {

namespace id = maildispatch;
using platform::InvokeKind;

class MailLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        m_handle = ::dlopen(QUINTARO_MAIL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_handle, nullptr) << ::dlerror();
        Bind(m_open, "OpenPSTSession");
        Bind(m_close, "ClosePSTSession");
        Bind(m_error, "GetPSTError");
        Bind(m_create, "CreateMailInPST");
        Bind(m_mht, "SaveRDOMailInMHTFormate");
    }
    void TearDown() override {
        if (m_close != nullptr) m_close();
        // The drivers of a test let go of their objects before the library is unloaded.
        if (m_handle != nullptr) ::dlclose(m_handle);
    }
    template <typename Function>
    void Bind(Function& function, const char* name) {
        function = reinterpret_cast<Function>(::dlsym(m_handle, name));
        ASSERT_NE(function, nullptr) << name;
    }
    std::wstring Error() const {
        std::wstring text;
        m_error(&text);
        return text;
    }

    void* m_handle = nullptr;
    PFN_OpenPSTSession m_open = nullptr;
    PFN_ClosePSTSession m_close = nullptr;
    PFN_GetPSTError m_error = nullptr;
    PFN_CreateMailInPST m_create = nullptr;
    PFN_SaveRDOMailInMHTFormate m_mht = nullptr;
};

TEST_F(MailLibrary, ReCreatesARecordAndSavesIt) {
    testsupport::TempFolder folder;
    {
        platform::DispatchDriver driver;
        CMessageInfo record;
        EXPECT_FALSE(m_create(&driver, &record, 0));  // no session yet
        EXPECT_FALSE(Error().empty());

        ASSERT_TRUE(m_open(folder.Path() + L"/Harrowmere.Pst"));
        ASSERT_TRUE(m_open(folder.Path() + L"/Harrowmere.Pst"));
        record.m_properties = std::make_unique<CSCPropertySet>();
        record.m_properties->SetStringProperty(0x0037, L"From the record");
        ASSERT_TRUE(m_create(&driver, &record, 0)) << platform::Utf8FromWide(Error());
        const std::wstring path = folder.Path() + L"/made.msg";
        driver.Invoke(id::kMessageSaveAs, InvokeKind::Method, {path, id::kSaveAsMsgUnicode});
        mail::MailMessage read;
        std::wstring error;
        ASSERT_TRUE(msg::ReadMsgFile(path, read, error));
        EXPECT_EQ(read.properties.GetText(mail::pid::kSubject), L"From the record");

        // The web archive for display: the subject in its header, the text as preformatted HTML.
        ASSERT_TRUE(m_mht(&driver, folder.Path() + L"/made.mht")) << platform::Utf8FromWide(Error());
        // A second archive never replaces the first: the save fails and says why.
        EXPECT_FALSE(m_mht(&driver, folder.Path() + L"/made.mht"));
        EXPECT_NE(Error().find(L"a file of that name is there already"), std::wstring::npos);
        const auto mht = testsupport::ReadFileBytes(folder.Path() + L"/made.mht");
        const std::string text(mht.begin(), mht.end());
        EXPECT_NE(text.find("Subject: From the record"), std::string::npos);
        EXPECT_NE(text.find("multipart/related"), std::string::npos);
        EXPECT_NE(text.find("text/html"), std::string::npos);
        EXPECT_FALSE(m_mht(&driver, L""));
        EXPECT_FALSE(Error().empty());

        // A record whose holders are all null makes an empty message.
        CMessageInfo empty;
        empty.m_properties.reset();
        empty.m_recipients.reset();
        empty.m_attachments.reset();
        platform::DispatchDriver second;
        ASSERT_TRUE(m_create(&second, &empty, 0));
        second.Invoke(id::kMessageSaveAs, InvokeKind::Method,
                      {folder.Path() + L"/empty.msg", id::kSaveAsMsg});
        EXPECT_FALSE(m_create(nullptr, &record, 0));
    }
    m_close();
    m_close();  // closing twice is allowed
}

// A record whose reading or attachment saving could not keep something whole gives no message:
// the reason is the error text, so that every writer counts the message as failed and says why.
TEST_F(MailLibrary, ARecordMissingAValueOrAnAttachmentsDataMakesNoMessage) {
    testsupport::TempFolder folder;
    ASSERT_TRUE(m_open(folder.Path() + L"/Harrowmere.Pst"));
    const std::wstring valueText = L"The property 0x1000 could not be read whole: No space left on device";
    const std::wstring attachmentText = L"The attachment \"a.jpg\" could not be saved whole: File too large";
    for (const bool onAttachment : {false, true}) {
        platform::DispatchDriver driver;
        CMessageInfo record;
        record.Reset();
        record.m_properties->SetStringProperty(0x0037, L"Cut short");
        auto attachment = std::make_unique<CSCAttachment>();
        attachment->m_properties->SetStringProperty(0x3707, L"a.jpg");
        (onAttachment ? attachment->m_text1 : record.m_text1) = onAttachment ? attachmentText : valueText;
        record.m_attachments->m_attachments->push_back(std::move(attachment));
        EXPECT_FALSE(m_create(&driver, &record, 0)) << onAttachment;
        EXPECT_TRUE(driver.IsEmpty());
        EXPECT_NE(Error().find(onAttachment ? attachmentText : valueText), std::wstring::npos)
            << platform::Utf8FromWide(Error());
        // Released and filled again, the record is whole.
        record.Release();
        record.Reset();
        EXPECT_TRUE(m_create(&driver, &record, 0));
    }
    m_close();
}

TEST_F(MailLibrary, MakesSessionsByTheirRegisteredName) {
    platform::RegisterDispatchLibrary(kMailSessionProgId, platform::WideFromUtf8(QUINTARO_MAIL_LIBRARY_PATH),
                                      kMailObjectFactoryExport);
    platform::DispatchDriver session;
    std::wstring error;
    ASSERT_TRUE(session.CreateDispatch(kMailSessionProgId, error)) << platform::Utf8FromWide(error);
    EXPECT_EQ(session.Invoke(id::kSessionOutlookVersion, InvokeKind::PropertyGet).AsText().substr(0, 3),
              L"16.");
    EXPECT_FALSE(session.Invoke(id::kSessionLoggedOn, InvokeKind::PropertyGet).AsBool());
    try {
        session.Invoke(id::kSessionLogonPstStore, InvokeKind::Method,
                       {L"/tmp/x.pst", std::int32_t{1}, L"x", L"", std::int32_t{0}});
        ADD_FAILURE() << "a PST log-on answered";
    } catch (const platform::DispatchException& failure) {
        EXPECT_FALSE(failure.Text().empty());
    }
    session.ReleaseDispatch();
    platform::DispatchDriver other;
    EXPECT_FALSE(other.CreateDispatch(L"No.Such.Class", error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
