#include "MailDll/message/EightBitOutput.h"

#include <algorithm>

#include "platform/Text.h"

namespace mail {

std::string EightBitCodePageName(int codePage) {
    std::string name = platform::CodePageName(codePage);
    return name.empty() ? platform::AnsiCodePage() : name;
}

Bytes NarrowText(const Bytes& utf16, int codePage) {
    const std::string text =
        platform::CodePageFromWide(platform::WideFromUtf16Le(utf16), EightBitCodePageName(codePage));
    return Bytes(text.begin(), text.end());
}

Bytes WidenText(const Bytes& eightBit, int codePage) {
    const std::string text =
        platform::Utf16LeFromWide(platform::WideFromCodePage(eightBit, EightBitCodePageName(codePage)));
    return Bytes(text.begin(), text.end());
}

std::optional<int> EightBitInternetCodePage(const PropertyBag& properties, int codePage) {
    const MailProperty* html = properties.Find(pid::kHtml);
    const bool htmlIs7Bit = html == nullptr || std::all_of(html->value.begin(), html->value.end(),
                                                           [](std::uint8_t b) { return b < 0x80; });
    if (!htmlIs7Bit) return std::nullopt;
    return codePage;
}

}  // namespace mail
