// One item of each message class written as RTF and as HTML: both show the header facts a user
// expects for the class (and none of those it lacks), then the body; the real items of the
// fixtures of each class show theirs too.
#include <gtest/gtest.h>

#include <functional>

#include "MailDll/html/HtmlMarkup.h"
#include "MailDll/html/HtmlWriter.h"
#include "MailDll/msg/MsgReader.h"
#include "MailDll/rtf/RtfDeencapsulation.h"
#include "MailDll/rtf/RtfWriter.h"
#include "tests/MailDll/html/TestMessages.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace testmessages;

constexpr std::uint64_t kTuesday1430 = 133541226000000000;  // Tue, 05 Mar 2024 14:30 UTC
constexpr std::uint64_t kTuesday1545 = 133541271000000000;  // Tue, 05 Mar 2024 15:45 UTC

mail::MailMessage Item(const std::wstring& messageClass, const std::wstring& subject,
                       const std::wstring& body) {
    mail::MailMessage message;
    message.properties.SetUnicode(mail::pid::kMessageClass, messageClass);
    if (!subject.empty()) message.properties.SetUnicode(mail::pid::kSubject, subject);
    message.properties.SetUnicode(mail::pid::kBody, body);
    return message;
}

void SetSender(mail::MailMessage& message, const std::wstring& name, const std::wstring& address) {
    message.properties.SetUnicode(mail::pid::kSentRepresentingName, name);
    message.properties.SetUnicode(mail::pid::kSentRepresentingAddressType, L"SMTP");
    message.properties.SetUnicode(mail::pid::kSentRepresentingEmailAddress, address);
}

mail::MailMessage Note() {
    mail::MailMessage message = Item(L"IPM.Note", L"Q1 <report> & \"numbers\"", L"Hello\r\nWorld");
    SetSender(message, L"S\u00f8ren", L"soren@example.org");
    SetTime(message.properties, mail::pid::kClientSubmitTime, kTuesday1430);
    message.recipients.push_back(Recipient(L"Ann", L"ann@example.org", 1));
    message.recipients.push_back(Recipient(L"bob@example.org", L"bob@example.org", 1));
    message.recipients.push_back(Recipient(L"Cy", L"cy@example.org", 2));
    message.recipients.push_back(Recipient(L"Hidden", L"hidden@example.org", 3));
    mail::MailAttachment file;
    file.properties.SetUnicode(mail::pid::kAttachLongFileName, L"plan.pdf");
    message.attachments.push_back(std::move(file));
    mail::MailAttachment inlineImage;
    inlineImage.properties.SetUnicode(mail::pid::kAttachLongFileName, L"image001.png");
    inlineImage.properties.SetBytes(0x7FFE, mail::ptype::kBoolean, {1, 0});
    message.attachments.push_back(std::move(inlineImage));
    mail::MailAttachment attached;
    attached.embedded = std::make_unique<mail::MailMessage>(Item(L"IPM.Note", L"Inner", L"inner"));
    message.attachments.push_back(std::move(attached));
    return message;
}

mail::MailMessage Post() {
    mail::MailMessage message = Item(L"IPM.Post", L"Board notice", L"Posted text");
    SetSender(message, L"Ann", L"ann@example.org");
    SetTime(message.properties, mail::pid::kClientSubmitTime, kTuesday1545);
    return message;
}

mail::MailMessage Appointment() {
    mail::MailMessage message = Item(L"IPM.Appointment", L"Planning", L"Agenda");
    mail::PropertyBag& bag = message.properties;
    SetSender(message, L"Ann", L"ann@example.org");
    SetNamedText(bag, mail::kPsetidAppointment, 0x8208, L"Room 4");
    SetNamedTime(bag, mail::kPsetidAppointment, 0x820D, kTuesday1430);
    SetNamedTime(bag, mail::kPsetidAppointment, 0x820E, kTuesday1545);
    SetNamedText(bag, mail::kPsetidAppointment, 0x8232, L"every Tuesday from 14:30 to 15:45");
    message.recipients.push_back(Recipient(L"Bob", L"bob@example.org", 1));
    message.recipients.push_back(Recipient(L"Cy", L"cy@example.org", 2));
    return message;
}

mail::MailMessage MeetingRequest() {
    mail::MailMessage message = Item(L"IPM.Schedule.Meeting.Request", L"Weekly sync", L"Join us");
    mail::PropertyBag& bag = message.properties;
    SetSender(message, L"Ann", L"ann@example.org");
    SetNamedTime(bag, mail::kPsetidCommon, 0x8516, kTuesday1430);  // only the common start and end
    SetNamedTime(bag, mail::kPsetidCommon, 0x8517, kTuesday1545);
    SetNamedBoolean(bag, mail::kPsetidAppointment, 0x8223, true);
    SetNamedLong(bag, mail::kPsetidAppointment, 0x8231, 2);
    SetNamedText(bag, mail::kPsetidAppointment, 0x823B, L"Bob; Cy");  // no recipient table
    return message;
}

mail::MailMessage Contact() {
    mail::MailMessage message = Item(L"IPM.Contact", L"Dana Scully", L"Met at the conference");
    mail::PropertyBag& bag = message.properties;
    bag.SetUnicode(mail::pid::kDisplayName, L"Dana Scully");
    bag.SetUnicode(0x3A16, L"Bureau");
    bag.SetUnicode(0x3A17, L"Agent");
    SetNamedText(bag, mail::kPsetidAddress, 0x8082, L"SMTP");
    SetNamedText(bag, mail::kPsetidAddress, 0x8083, L"dana@example.org");
    SetNamedText(bag, mail::kPsetidAddress, 0x8090, L"Dana (Work)");
    SetNamedText(bag, mail::kPsetidAddress, 0x8092, L"EX");
    SetNamedText(bag, mail::kPsetidAddress, 0x8093, L"/o=Org/ou=Site/cn=Recipients/cn=dana");
    bag.SetUnicode(0x3A08, L"+1 555 0100");
    bag.SetUnicode(0x3A1C, L"+1 555 0199");
    SetNamedText(bag, mail::kPsetidAddress, 0x8045, L"1 Main St");
    SetNamedText(bag, mail::kPsetidAddress, 0x8046, L"Springfield");
    SetNamedText(bag, mail::kPsetidAddress, 0x8047, L"IL");
    SetNamedText(bag, mail::kPsetidAddress, 0x8048, L"62701");
    SetNamedText(bag, mail::kPsetidAddress, 0x8049, L"USA");
    bag.SetUnicode(0x3A5D, L"2 Elm St");
    bag.SetUnicode(0x3A59, L"Shelbyville");
    bag.SetUnicode(0x3A51, L"www.example.org");
    SetTime(bag, 0x3A42, 114982812000000000);  // 14 May 1965 23:00 UTC: midnight of the 15th an hour east
    return message;
}

mail::MailMessage Task() {
    mail::MailMessage message = Item(L"IPM.Task", L"File report", L"Steps");
    mail::PropertyBag& bag = message.properties;
    SetNamedTime(bag, mail::kPsetidTask, 0x8104, 133539840000000000);  // 04 Mar 2024
    SetNamedTime(bag, mail::kPsetidTask, 0x8105, 133543296000000000);  // 08 Mar 2024
    SetNamedLong(bag, mail::kPsetidTask, 0x8101, 1);
    SetNamedDouble(bag, mail::kPsetidTask, 0x8102, 0.5);
    SetNamedTime(bag, mail::kPsetidTask, 0x810F, 133542432000000000);  // 07 Mar 2024
    return message;
}

mail::MailMessage Journal() {
    mail::MailMessage message = Item(L"IPM.Activity", L"Call with Bob", L"Discussed budget");
    mail::PropertyBag& bag = message.properties;
    SetNamedText(bag, mail::kPsetidLog, 0x8700, L"Phone call");
    SetNamedTime(bag, mail::kPsetidLog, 0x8706, 133485407400000000);  // Sun, 31 Dec 2023 23:59 UTC
    SetNamedLong(bag, mail::kPsetidLog, 0x8707, 90);
    return message;
}

mail::MailMessage StickyNote() {
    mail::MailMessage message = Item(L"IPM.StickyNote", L"Buy milk", L"Buy milk\r\nand bread");
    SetTime(message.properties, 0x3008, 131327810400000000);  // Tue, 28 Feb 2017 18:44 UTC
    return message;
}

mail::MailMessage DistributionList() {
    mail::MailMessage message = Item(L"IPM.DistList", L"Team", L"");
    SetNamedText(message.properties, mail::kPsetidAddress, 0x8053, L"Team");
    SetNamed(
        message.properties, mail::kPsetidAddress, 0x8054, mail::ptype::kMultiple | mail::ptype::kBinary, {},
        {OneOffEntryId(L"Ann", L"ann@example.org"), {1, 2, 3}, OneOffEntryId(L"Bob", L"bob@example.org")});
    return message;
}

struct ItemCase {
    const char* what;
    std::function<mail::MailMessage()> make;
    std::vector<std::pair<std::wstring, std::wstring>> facts;
    std::vector<std::wstring> absent;  // labels the item has no value for
    std::wstring body;
};

const std::vector<ItemCase>& Cases() {
    static const std::vector<ItemCase> cases = {
        {"e-mail",
         Note,
         {{L"From", L"S\u00f8ren <soren@example.org>"},
          {L"Sent", L"Tue, 05 Mar 2024 14:30 UTC"},
          {L"To", L"Ann <ann@example.org>; bob@example.org"},
          {L"Cc", L"Cy <cy@example.org>"},
          {L"Subject", L"Q1 <report> & \"numbers\""},
          {L"Attachments", L"plan.pdf; Inner"}},
         {L"Bcc", L"Location"},
         L"Hello\nWorld"},
        {"post",
         Post,
         {{L"From", L"Ann <ann@example.org>"},
          {L"Sent", L"Tue, 05 Mar 2024 15:45 UTC"},
          {L"Subject", L"Board notice"}},
         {L"To", L"Cc", L"Attachments"},
         L"Posted text"},
        {"appointment",
         Appointment,
         {{L"Subject", L"Planning"},
          {L"Location", L"Room 4"},
          {L"Start", L"Tue, 05 Mar 2024 14:30 UTC"},
          {L"End", L"Tue, 05 Mar 2024 15:45 UTC"},
          {L"Recurrence", L"every Tuesday from 14:30 to 15:45"},
          {L"Organizer", L"Ann <ann@example.org>"},
          {L"Required Attendees", L"Bob <bob@example.org>"},
          {L"Optional Attendees", L"Cy <cy@example.org>"}},
         {L"From", L"Sent"},
         L"Agenda"},
        {"meeting request",
         MeetingRequest,
         {{L"Subject", L"Weekly sync"},
          {L"Start", L"Tue, 05 Mar 2024 14:30 UTC"},
          {L"End", L"Tue, 05 Mar 2024 15:45 UTC"},
          {L"Recurrence", L"Occurs every week"},
          {L"Organizer", L"Ann <ann@example.org>"},
          {L"Required Attendees", L"Bob; Cy"}},
         {L"Location", L"Optional Attendees"},
         L"Join us"},
        {"contact",
         Contact,
         {{L"Full Name", L"Dana Scully"},
          {L"Company", L"Bureau"},
          {L"Job Title", L"Agent"},
          {L"E-mail", L"dana@example.org"},
          {L"E-mail 2", L"Dana (Work)"},
          {L"Business", L"+1 555 0100"},
          {L"Mobile", L"+1 555 0199"},
          {L"Business Address", L"1 Main St\nSpringfield, IL 62701\nUSA"},
          {L"Home Address", L"2 Elm St\nShelbyville"},
          {L"Web Page", L"www.example.org"},
          {L"Birthday", L"Sat, 15 May 1965"}},
         {L"E-mail 3", L"Home", L"Pager", L"Subject"},
         L"Met at the conference"},
        {"task",
         Task,
         {{L"Subject", L"File report"},
          {L"Start Date", L"Mon, 04 Mar 2024"},
          {L"Due Date", L"Fri, 08 Mar 2024"},
          {L"Status", L"In Progress"},
          {L"% Complete", L"50%"},
          {L"Date Completed", L"Thu, 07 Mar 2024"}},
         {L"From"},
         L"Steps"},
        {"journal entry",
         Journal,
         {{L"Subject", L"Call with Bob"},
          {L"Entry Type", L"Phone call"},
          {L"Start", L"Sun, 31 Dec 2023 23:59 UTC"},
          {L"Duration", L"90 minutes"}},
         {L"From"},
         L"Discussed budget"},
        {"sticky note",
         StickyNote,
         {{L"Modified", L"Tue, 28 Feb 2017 18:44 UTC"}},
         {L"Subject"},
         L"Buy milk\nand bread"},
        {"distribution list",
         DistributionList,
         {{L"Name", L"Team"}, {L"Members", L"Ann <ann@example.org>\nBob <bob@example.org>"}},
         {L"Subject"},
         L""},
    };
    return cases;
}

// The text of the header line "Label:<tab>value" as both documents show it.
std::wstring Line(const std::wstring& label, const std::wstring& value) {
    return label + L":\t" + value + L"\n";
}

void ExpectFacts(const ItemCase& c, std::wstring text, const char* format) {
    text += L"\n";  // the last line ends like the others
    for (const auto& [label, value] : c.facts) {
        EXPECT_NE(text.find(Line(label, value)), std::wstring::npos)
            << c.what << " (" << format << "): " << platform::Utf8FromWide(label) << "\n"
            << platform::Utf8FromWide(text);
    }
    for (const std::wstring& label : c.absent) {
        EXPECT_EQ(text.find(L"\n" + label + L":"), std::wstring::npos)
            << c.what << " (" << format << ") " << label;
        EXPECT_NE(text.rfind(label + L":", 0), 0u) << c.what << " (" << format << ") " << label;
    }
    EXPECT_NE(text.find(c.body), std::wstring::npos) << c.what << " (" << format << ")";
}

TEST(ItemDocuments, EachClassShowsItsFactsThenItsBody) {
    for (const ItemCase& c : Cases()) {
        const mail::MailMessage message = c.make();
        std::string rtfDocument;
        std::string htmlDocument;
        std::wstring error;
        ASSERT_TRUE(rtf::WriteRtf(message, rtfDocument, error)) << c.what;
        ASSERT_TRUE(html::WriteHtml(message, htmlDocument, error)) << c.what;
        const std::vector<std::uint8_t> rtfBytes(rtfDocument.begin(), rtfDocument.end());
        ExpectFacts(c, Lf(rtf::RtfPlainText(rtfBytes)), "RTF");
        ExpectFacts(c, Lf(html::HtmlText(htmlDocument)), "HTML");
        EXPECT_NE(htmlDocument.find("<title>"), std::string::npos) << c.what;
    }
}

TEST(ItemDocuments, RealItemsOfEachClassShowTheirFacts) {
    const std::vector<std::pair<std::string, std::vector<std::wstring>>> items = {
        {"poi-msgClassAppointment.msg",
         {Line(L"Location", L"under lazy dog"), Line(L"Start", L"Tue, 28 Feb 2017 18:30 UTC")}},
        {"poi-msgClassContact.msg",
         {Line(L"Company", L"Fence Co"), Line(L"E-mail", L"quickbrown@gmail.com")}},
        {"poi-msgClassTask.msg", {Line(L"Status", L"In Progress"), Line(L"Due Date", L"Fri, 10 Mar 2017")}},
        {"poi-msgClassPost.msg", {Line(L"Subject", L"QuickBrownFox")}},
        {"poi-msgClassStickyNote.msg", {Line(L"Modified", L"Tue, 28 Feb 2017 18:44 UTC")}},
        {"poi-cyrillic_message.msg", {Line(L"From", L"no-reply@niips.ru")}},
    };
    for (const auto& [name, lines] : items) {
        mail::MailMessage message;
        std::wstring error;
        ASSERT_TRUE(msg::ReadMsgFile(testsupport::FixturePath("items/" + name), message, error)) << name;
        std::string rtfDocument;
        std::string htmlDocument;
        ASSERT_TRUE(rtf::WriteRtf(message, rtfDocument, error));
        ASSERT_TRUE(html::WriteHtml(message, htmlDocument, error));
        const std::wstring rtfText =
            Lf(rtf::RtfPlainText(std::vector<std::uint8_t>(rtfDocument.begin(), rtfDocument.end())));
        const std::wstring htmlText = Lf(html::HtmlText(htmlDocument));
        for (const std::wstring& line : lines) {
            EXPECT_NE(rtfText.find(line), std::wstring::npos)
                << name << " RTF: " << platform::Utf8FromWide(line);
            EXPECT_NE(htmlText.find(line), std::wstring::npos)
                << name << " HTML: " << platform::Utf8FromWide(line);
        }
        // The body follows the header in both.
        const std::wstring body = Lf(platform::Trim(message.properties.GetText(mail::pid::kBody)));
        const std::wstring firstLine = body.substr(0, body.find(L'\n'));
        EXPECT_NE(rtfText.find(firstLine), std::wstring::npos) << name;
        EXPECT_NE(htmlText.find(platform::Trim(firstLine)), std::wstring::npos) << name;
    }
}

}  // namespace
