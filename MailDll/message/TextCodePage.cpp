#include "MailDll/message/TextCodePage.h"

#include <algorithm>

#include "platform/Text.h"

namespace mail {

namespace {

constexpr std::uint16_t kMessageLocaleId = 0x3FF1;
constexpr int kUtf16CodePage = 1200;

// Windows code pages whose 8-bit texts a message may be written in.
bool IsEightBitWindowsCodePage(int codePage) {
    static constexpr int kKnown[] = {874,  932,  936,  949,  950,  1250, 1251, 1252,
                                     1253, 1254, 1255, 1256, 1257, 1258, 65001};
    return std::find(std::begin(kKnown), std::end(kKnown), codePage) != std::end(kKnown);
}

std::wstring Widen(const Bytes& value, const std::string& codePage) {
    std::wstring text = platform::WideFromCodePage(value, codePage);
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
            property.type = ptype::kUnicode;
            property.value =
                Utf16Bytes(Widen(property.value, body && !bodyCodePage.empty() ? bodyCodePage : codePage));
        } else if (property.type == (ptype::kMultiple | ptype::kString8)) {
            property.type = ptype::kMultiple | ptype::kUnicode;
            for (Bytes& value : property.values) value = Utf16Bytes(Widen(value, codePage));
        }
    }
}

}  // namespace

int EightBitCodePage(const PropertyBag& properties, int inherited) {
    const auto message = properties.GetLong(pid::kMessageCodePage);
    if (message && IsEightBitWindowsCodePage(*message)) return *message;
    const auto locale = properties.GetLong(kMessageLocaleId);
    if (locale && *locale != 0) return platform::AnsiCodePageOfLocale(static_cast<std::uint32_t>(*locale));
    const auto internet = properties.GetLong(pid::kInternetCodePage);
    if (internet && *internet != kUtf16CodePage && IsEightBitWindowsCodePage(*internet) && *internet != 65001)
        return *internet;
    return inherited != 0 ? inherited : platform::AnsiCodePageNumber();
}

void WidenEightBitText(MailMessage& message, int codePage) {
    std::string name = platform::CodePageName(codePage);
    if (name.empty()) name = platform::AnsiCodePage();
    // The text and HTML bodies are in the internet code page where the message names one.
    const auto internet = message.properties.GetLong(pid::kInternetCodePage);
    const std::string bodyName =
        internet && IsEightBitWindowsCodePage(*internet) ? platform::CodePageName(*internet) : std::string();
    WidenBag(message.properties, name, bodyName);
    for (MailRecipient& recipient : message.recipients) WidenBag(recipient.properties, name);
    for (MailAttachment& attachment : message.attachments) WidenBag(attachment.properties, name);
}

}  // namespace mail
