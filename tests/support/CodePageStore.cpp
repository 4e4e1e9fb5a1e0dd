#include "tests/support/CodePageStore.h"

#include <map>
#include <stdexcept>

#include "MailDll/message/MailMessage.h"
#include "MailDll/pst/StoreWriter.h"

namespace testsupport {

namespace {

constexpr std::uint16_t kMessageLocaleId = 0x3FF1;
constexpr std::uint16_t kDisplayTo = 0x0E04;

// The locale whose ANSI code page is the code page.
std::int32_t LocaleOf(int codePage) { return codePage == 932 ? 1041 : 1049; }

mail::MailMessage MessageOf(const CodePageMessage& texts, int codePage) {
    mail::MailMessage message;
    auto& p = message.properties;
    p.SetUnicode(mail::pid::kMessageClass, L"IPM.Note");
    p.SetUnicode(mail::pid::kSubject, texts.subject);
    p.SetUnicode(mail::pid::kBody, texts.body);
    p.SetUnicode(mail::pid::kSenderName, texts.sender);
    p.SetUnicode(mail::pid::kSenderAddressType, L"SMTP");
    p.SetUnicode(mail::pid::kSenderEmailAddress, L"sender@example.org");
    p.SetUnicode(mail::pid::kSentRepresentingName, texts.sender);
    p.SetUnicode(mail::pid::kSentRepresentingAddressType, L"SMTP");
    p.SetUnicode(mail::pid::kSentRepresentingEmailAddress, L"sender@example.org");
    p.SetUnicode(kDisplayTo, texts.recipient);
    p.SetLong(mail::pid::kMessageFlags, 1);
    if (texts.localeOnly)
        p.SetLong(kMessageLocaleId, LocaleOf(codePage));
    else
        p.SetLong(mail::pid::kMessageCodePage, codePage);

    mail::MailRecipient recipient;
    recipient.properties.SetUnicode(mail::pid::kDisplayName, texts.recipient);
    recipient.properties.SetUnicode(mail::pid::kAddressType, L"SMTP");
    recipient.properties.SetUnicode(mail::pid::kEmailAddress, L"recipient@example.org");
    recipient.properties.SetLong(mail::pid::kRecipientType, 1);
    message.recipients.push_back(std::move(recipient));

    mail::MailAttachment attachment;
    attachment.properties.SetLong(mail::pid::kAttachMethod, mail::kAttachByValue);
    attachment.properties.SetUnicode(mail::pid::kDisplayName, texts.attachmentName);
    attachment.properties.SetUnicode(mail::pid::kAttachLongFileName, texts.attachmentName);
    attachment.properties.SetUnicode(mail::pid::kAttachFileName, texts.attachmentName);
    attachment.properties.SetBytes(mail::pid::kAttachData, mail::ptype::kBinary, texts.attachmentData);
    message.attachments.push_back(std::move(attachment));
    return message;
}

}  // namespace

CodePageStore CodePageStoreTexts(int codePage) {
    CodePageStore store;
    store.codePage = codePage;
    const std::vector<std::uint8_t> data = {'c', 'p', 0x00, 0x80, 0xFF, 0x1B, '\r', '\n'};
    if (codePage == 932) {
        store.folders = {L"受信トレイ", L"受信トレイ/案件"};
        store.messages = {
            {L"受信トレイ", L"2026年 会議の資料", L"明日の会議の資料を送ります。\r\n", L"山田太郎",
             L"佐藤花子", L"資料.txt", data, false},
            {L"受信トレイ/案件", L"No.7 見積書の件", L"見積書をご確認ください。\r\n", L"鈴木一郎",
             L"田中次郎", L"見積.csv", data, true},
        };
    } else if (codePage == 1251) {
        store.folders = {L"Входящие", L"Входящие/Проекты"};
        store.messages = {
            {L"Входящие", L"2026: Отчёт за год", L"Посылаю годовой отчёт.\r\n", L"Иван Петров",
             L"Мария Иванова", L"отчёт.txt", data, false},
            {L"Входящие/Проекты", L"No.7 Счёт на оплату", L"Счёт во вложении.\r\n", L"Ольга Смирнова",
             L"Сергей Волков", L"счёт.csv", data, true},
        };
    }
    return store;
}

bool MakeCodePageStore(const std::wstring& path, int codePage, CodePageStore& written,
                       std::string& errorText) {
    written = CodePageStoreTexts(codePage);
    if (written.messages.empty()) {
        errorText = "There are no texts for code page " + std::to_string(codePage) + ".";
        return false;
    }
    auto writer = pst::StoreWriter::Create(
        path, {pst::StoreKind::Ansi, pst::BlockEncoding::Permute, L"Personal Folders", {}, {}}, errorText);
    if (!writer) return false;
    // Folders come before their messages, as an export makes them.
    std::map<std::wstring, std::uint32_t> nids;
    try {
        for (const std::wstring& folder : written.folders) {
            const std::size_t slash = folder.rfind(L'/');
            const std::uint32_t parent =
                slash == std::wstring::npos ? writer->RootFolder() : nids.at(folder.substr(0, slash));
            const std::wstring name = slash == std::wstring::npos ? folder : folder.substr(slash + 1);
            nids[folder] = writer->AddFolder(parent, name, L"IPF.Note");
        }
    } catch (const std::runtime_error& error) {
        errorText = error.what();
        return false;
    }
    for (const CodePageMessage& message : written.messages)
        if (!writer->AddMessage(nids.at(message.folder), MessageOf(message, codePage), errorText))
            return false;
    return writer->Close(errorText);
}

}  // namespace testsupport
