/*
 * Chooses the code page of 8-bit texts and rewrites them in place as UTF-16. The two code page
 * functions pass the same three properties on to the platform layer, which makes the choice.
 * WidenEightBitText runs WidenBag over the message, its recipients and its attachments. The
 * original bytes are not kept, so the code page must be settled before that call; a second pass
 * finds nothing to convert.
 */
#include "MailDll/message/TextCodePage.h"

#include <algorithm>

#include "platform/Text.h"

namespace mail {

namespace {

constexpr std::uint16_t kMessageLocaleId = 0x3FF1;

std::wstring Widen(const Bytes& value, const std::string& codePage) {
    std::wstring text = platform::WideFromCodePage(value, codePage);
    // A single replacement character makes the whole value be read again in the ANSI code page,
    // not just the byte that failed.
    if (text.find(L'\uFFFD') != std::wstring::npos) return platform::WideFromAnsi(value);
    return text;
}

Bytes Utf16Bytes(const std::wstring& text) {
    const std::string bytes = platform::Utf16LeFromWide(text);
    return Bytes(bytes.begin(), bytes.end());
}

void WidenBag(PropertyBag& bag, const std::string& codePage, const std::string& bodyCodePage = {}) {
    for (MailProperty& property : bag.All()) {
        if (property.type == ptype::kString8) {
            const bool body = !property.named && (property.id == pid::kBody || property.id == pid::kHtml);
            // The type has to change together with the bytes, because GetText picks its decoder by
            // type.
            property.type = ptype::kUnicode;
            property.value =
                Utf16Bytes(Widen(property.value, body && !bodyCodePage.empty() ? bodyCodePage : codePage));
        } else if (property.type == (ptype::kMultiple | ptype::kString8)) {
            property.type = ptype::kMultiple | ptype::kUnicode;
            // Multi-valued texts are never bodies, so they take the general code page.
            for (Bytes& value : property.values) value = Utf16Bytes(Widen(value, codePage));
        }
    }
}

}  // namespace

std::optional<int> NamedEightBitCodePage(const PropertyBag& properties) {
    return platform::NamedEightBitCodePage(properties.GetLong(pid::kMessageCodePage),
                                           properties.GetLong(kMessageLocaleId),
                                           properties.GetLong(pid::kInternetCodePage));
}

int EightBitCodePage(const PropertyBag& properties, int inherited) {
    return platform::EightBitCodePage(properties.GetLong(pid::kMessageCodePage),
                                      properties.GetLong(kMessageLocaleId),
                                      properties.GetLong(pid::kInternetCodePage), inherited);
}

bool HasEightBitText(const MailMessage& message) {
    const auto hasIn = [](const PropertyBag& bag) {
        return std::any_of(bag.All().begin(), bag.All().end(), [](const MailProperty& property) {
            // Masking the flag counts 0x101E as well as 0x001E, the same two types that WidenBag
            // converts.
            return (property.type & ~ptype::kMultiple) == ptype::kString8;
        });
    };
    return hasIn(message.properties) ||
           std::any_of(message.recipients.begin(), message.recipients.end(),
                       [&](const MailRecipient& recipient) { return hasIn(recipient.properties); }) ||
           std::any_of(message.attachments.begin(), message.attachments.end(),
                       [&](const MailAttachment& attachment) { return hasIn(attachment.properties); });
}

void WidenEightBitText(MailMessage& message, int codePage) {
    std::string name = platform::CodePageName(codePage);
    // A code page number without a known name falls back to the ANSI code page.
    if (name.empty()) name = platform::AnsiCodePage();
    // The text and HTML bodies are in the internet code page where the message names one.
    const auto internet = message.properties.GetLong(pid::kInternetCodePage);
    // With code page 1252 and internet code page 1251, the bodies are read as 1251 and the subject
    // as 1252. An empty name tells WidenBag to use the general code page for the bodies too.
    const std::string bodyName = internet && platform::IsEightBitWindowsCodePage(*internet)
                                     ? platform::CodePageName(*internet)
                                     : std::string();
    WidenBag(message.properties, name, bodyName);
    for (MailRecipient& recipient : message.recipients) WidenBag(recipient.properties, name);
    for (MailAttachment& attachment : message.attachments) WidenBag(attachment.properties, name);
}

}  // namespace mail
