// Messages in several code pages for the tests of the writers' ANSI outputs: how each names its
// code page (or only its locale), its subject and recipient name, and what an ANSI output holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MailDll/message/MailMessage.h"

namespace codepagecases {

inline constexpr std::uint16_t kMessageLocaleId = 0x3FF1;

// How a message names its code page, its subject and recipient name, and what an ANSI file holds.
struct CodePageCase {
    const char* name;
    std::int32_t codePage;  // 0: not named
    std::int32_t locale;    // 0: not named
    std::wstring subject;
    std::wstring recipient;
    mail::Bytes subjectBytes;  // the subject in the code page
    std::wstring subjectRead;
    std::int32_t codePageWritten;
};

inline const std::vector<CodePageCase>& Cases() {
    static const std::vector<CodePageCase> cases = {
        {"Japanese",
         932,
         0,
         L"\u4f1a\u8b70\u306e\u8cc7\u6599",
         L"\u5c71\u7530",
         {0x89, 0xEF, 0x8B, 0x63, 0x82, 0xCC, 0x8E, 0x91, 0x97, 0xBF},
         L"\u4f1a\u8b70\u306e\u8cc7\u6599",
         932},
        {"Cyrillic",
         1251,
         0,
         L"\u041e\u0442\u0447\u0451\u0442 \u0437\u0430 \u0433\u043e\u0434",
         L"\u0418\u0432\u0430\u043d",
         {0xCE, 0xF2, 0xF7, 0xB8, 0xF2, 0x20, 0xE7, 0xE0, 0x20, 0xE3, 0xEE, 0xE4},
         L"\u041e\u0442\u0447\u0451\u0442 \u0437\u0430 \u0433\u043e\u0434",
         1251},
        {"JapaneseByLocaleOnly",
         0,
         1041,
         L"\u4f1a\u8b70\u306e\u8cc7\u6599",
         L"\u5c71\u7530",
         {0x89, 0xEF, 0x8B, 0x63, 0x82, 0xCC, 0x8E, 0x91, 0x97, 0xBF},
         L"\u4f1a\u8b70\u306e\u8cc7\u6599",
         932},
        {"CharacterOutsideTheCodePage",
         1251,
         0,
         L"\u041f\u0440\u0438\u0432\u0435\u0442 \u65e5\u672c",
         L"\u0418\u0432\u0430\u043d",
         {0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2, 0x20, '?', '?'},
         L"\u041f\u0440\u0438\u0432\u0435\u0442 ??",
         1251},
    };
    return cases;
}

inline mail::MailMessage CaseMessage(const CodePageCase& c) {
    mail::MailMessage message;
    message.properties.SetUnicode(mail::pid::kMessageClass, L"IPM.Note");
    message.properties.SetUnicode(mail::pid::kSubject, c.subject);
    message.properties.SetUnicode(mail::pid::kBody, c.subject + L"\r\n");
    if (c.codePage != 0) message.properties.SetLong(mail::pid::kMessageCodePage, c.codePage);
    if (c.locale != 0) message.properties.SetLong(kMessageLocaleId, c.locale);
    mail::MailRecipient recipient;
    recipient.properties.SetUnicode(mail::pid::kDisplayName, c.recipient);
    message.recipients.push_back(std::move(recipient));
    mail::MailAttachment attachment;
    attachment.properties.SetLong(mail::pid::kAttachMethod, mail::kAttachByValue);
    attachment.properties.SetUnicode(mail::pid::kAttachLongFileName, c.recipient + L".txt");
    attachment.properties.SetBytes(mail::pid::kAttachData, mail::ptype::kBinary, mail::Bytes{1, 2, 3});
    message.attachments.push_back(std::move(attachment));
    return message;
}

}  // namespace codepagecases
