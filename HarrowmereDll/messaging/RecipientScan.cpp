// The raw recipient scan and the address-text helpers (see RecipientScan.h).
#include "HarrowmereDll/messaging/RecipientScan.h"

#include <array>
#include <unordered_set>

#include "platform/Text.h"

namespace {

enum class TextForm { Utf16, Narrow };

// An address-type marker: its bytes at the scan position, where the address text starts
// relative to that position, and the form of the texts around it.
struct Marker {
    std::array<std::uint8_t, 10> bytes;
    std::size_t length;
    std::size_t addressOffset;
    TextForm form;
};

// Tested in this order; the first that matches counts.
constexpr Marker kMarkers[] = {
    {{0, 'S', 0, 'M', 0, 'T', 0, 'P', 0, 0}, 10, 11, TextForm::Utf16},
    {{0, 'E', 0, 'X', 0, 0}, 6, 7, TextForm::Utf16},
    {{0, 'S', 'M', 'T', 'P', 0}, 6, 6, TextForm::Narrow},
    {{0, 'E', 'X', 0}, 4, 4, TextForm::Narrow},
};

// The scan looks at positions i while i + kScanWindow fits in the data.
constexpr std::size_t kScanWindow = 12;

const Marker* MarkerAt(std::span<const std::uint8_t> data, std::size_t i) {
    for (const Marker& marker : kMarkers) {
        if (marker.length > data.size() - i) continue;
        bool same = true;
        for (std::size_t k = 0; k < marker.length && same; ++k) same = data[i + k] == marker.bytes[k];
        if (same) return &marker;
    }
    return nullptr;
}

// The text at the position up to its terminating zero, never past the end of the data nor
// longer than kMaxScannedTextChars characters.
std::wstring TextAt(std::span<const std::uint8_t> data, std::size_t position, TextForm form, int codePage) {
    if (position >= data.size()) return {};
    const std::size_t unit = form == TextForm::Utf16 ? 2 : 1;
    const std::size_t available = data.size() - position;
    const std::size_t count =
        available < kMaxScannedTextChars * unit ? available : kMaxScannedTextChars * unit;
    const std::span<const std::uint8_t> bytes = data.subspan(position, count);
    return form == TextForm::Utf16 ? platform::WideFromUtf16Le(bytes)
                                   : platform::WideFromCodePageNumber(bytes, codePage);
}

bool IsNameLeadByte(std::uint8_t value) { return value >= 1 && value <= 3; }

// Splits at the first opening bracket when it lies after the first character (see the header).
bool SplitAt(std::wstring& name, std::wstring& address, wchar_t open, wchar_t close) {
    const std::size_t at = name.find(open);
    if (at == std::wstring::npos || at == 0) return false;
    const std::wstring namePart = platform::Trim(std::wstring_view(name).substr(0, at));
    const std::wstring tail = platform::Trim(std::wstring_view(name).substr(at + 1));
    const std::size_t atSign = tail.find(L'@');
    if (atSign != std::wstring::npos && atSign > 0 && !tail.empty() && tail.back() == close) {
        address = platform::Trim(std::wstring_view(tail).substr(0, tail.size() - 1));
        name = namePart;
    }
    return true;
}

}  // namespace

void SplitAddressText(std::wstring& name, std::wstring& address) {
    if (SplitAt(name, address, L'(', L')')) return;
    SplitAt(name, address, L'<', L'>');
}

const std::wstring* FindInStringList(const std::vector<std::wstring>& list, const std::wstring& text) {
    for (const std::wstring& entry : list) {
        if (entry == text) return &entry;
    }
    return nullptr;
}

std::vector<ScannedRecipient> ScanRecipientBytes(std::span<const std::uint8_t> data, int codePage) {
    std::vector<ScannedRecipient> found;
    std::unordered_set<std::wstring> addressesFound;
    // Nearest byte of value 1, 2 or 3 at a position from 2 up to the scan position (0: none),
    // and the last name read from behind it, so that neither is searched or decoded twice.
    std::size_t nameLead = 0;
    std::size_t cachedLead = 0;
    TextForm cachedForm = TextForm::Utf16;
    std::wstring cachedName;
    for (std::size_t i = 0; data.size() >= kScanWindow && i <= data.size() - kScanWindow; ++i) {
        if (i >= 2 && IsNameLeadByte(data[i])) nameLead = i;
        const Marker* marker = MarkerAt(data, i);
        if (marker == nullptr) continue;
        const std::wstring address = TextAt(data, i + marker->addressOffset, marker->form, codePage);
        std::wstring name;
        if (nameLead != 0) {
            if (nameLead != cachedLead || marker->form != cachedForm) {
                cachedLead = nameLead;
                cachedForm = marker->form;
                cachedName = TextAt(data, nameLead + 2, marker->form, codePage);
            }
            name = cachedName;
        }
        if (name.empty() && address.empty()) continue;
        std::wstring lowered = platform::ToLower(address);
        if (!addressesFound.insert(lowered).second) continue;
        found.push_back({platform::Trim(name), std::move(lowered)});
    }
    return found;
}

bool MakeScannedRecipientTexts(const std::wstring& name, const std::wstring& address,
                               ScannedRecipientTexts& out) {
    if (name.empty() && address.empty()) return false;
    out.name = name.empty() ? address : name;
    out.address = address.empty() ? name : address;
    SplitAddressText(out.name, out.address);
    const std::size_t atSign = out.address.find(L'@');
    out.addressType = (atSign != std::wstring::npos && atSign > 0) ? L"SMTP" : L"EX";
    return true;
}
