// The main program's reading of the shared records: plain accessors of the holders and lists,
// number, date and text readings of a value (type names, hex and display texts, multi-valued
// strings), message dates, recipient names and addresses, and attachment facts. Every byte walk
// stays inside the value's own bytes; absence gives an empty text, 0, false or null.
#include <cstdio>

#include "platform/Text.h"
#include "platform/TextStatistics.h"
#include "shared/CMessageInfo.h"
#include "shared/CSCAttachment.h"
#include "shared/CSCPropertyData.h"
#include "shared/CSCPropertySet.h"
#include "shared/CSCRecipient.h"
#include "shared/PropertyIds.h"

namespace {

constexpr std::uint32_t kAddressIds[] = {0x6001, 0x403E};
constexpr std::size_t kEntryIdAddressOffset = 28;
constexpr std::uint32_t kMessageDateIds[] = {0x0E06, 0x0039, 0x3007, 0x3008};
constexpr wchar_t kDateFormat[] = L"%a %m/%d/%Y %I:%M %p";
constexpr std::uint32_t kTypeCurrency = 0x0006;         // PT_CURRENCY
constexpr std::uint32_t kTypeMultipleString8 = 0x101E;  // PT_MV_STRING8

// A currency value, a signed count of ten-thousandths, as an amount with four decimals
// ("12.3400", "-0.0001").
std::wstring MoneyText(std::int64_t value) {
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    wchar_t text[32];
    std::swprintf(text, 32, L"%ls%llu.%04llu", value < 0 ? L"-" : L"",
                  static_cast<unsigned long long>(magnitude / 10000),
                  static_cast<unsigned long long>(magnitude % 10000));
    return text;
}

std::uint32_t ReadU32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
    return value;
}

// The 8-bit text that starts at offset, up to the next zero byte or the end of the bytes.
std::span<const std::uint8_t> RunAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
    std::size_t end = offset;
    while (end < bytes.size() && bytes[end] != 0) ++end;
    return bytes.subspan(offset, end - offset);
}

// The first 8-bit text inside an entry id that passes the test: the text at the address offset
// first, then the text at each offset in turn. A text that starts inside a run of non-zero bytes
// is a tail of the text at the run's start and holds nothing the whole run lacks, so the walk
// goes from run to run and stays linear in the value's length.
template <typename Test>
std::wstring AddressInEntryId(const CSCPropertySet& properties, Test passes) {
    const CSCPropertyData* entryId = properties.FindProperty(propid::kRecipientEntryId);
    if (entryId == nullptr) return {};
    const int codePage = properties.CodePage();
    const auto bytes = entryId->Bytes();
    if (bytes.size() > kEntryIdAddressOffset) {
        std::wstring text = platform::WideFromCodePageNumber(RunAt(bytes, kEntryIdAddressOffset), codePage);
        if (passes(text)) return text;
    }
    for (std::size_t offset = 0; offset < bytes.size();) {
        const auto run = RunAt(bytes, offset);
        if (run.empty()) {
            ++offset;
            continue;
        }
        std::wstring text = platform::WideFromCodePageNumber(run, codePage);
        if (passes(text)) return text;
        offset += run.size();
    }
    return {};
}

template <typename Test>
std::wstring FindAddress(const CSCPropertySet* properties, bool withSmtpProperty, Test passes) {
    if (properties == nullptr) return {};
    if (withSmtpProperty) {
        std::wstring text = properties->GetString(propid::kSmtpAddress);
        if (passes(text)) return text;
    }
    std::wstring text = properties->GetString(propid::kEmailAddress);
    if (passes(text)) return text;
    for (std::uint32_t id : kAddressIds) {
        text = properties->GetString(id);
        if (passes(text)) return text;
    }
    return AddressInEntryId(*properties, passes);
}

}  // namespace

// ---- CSCPropertyData ----

std::uint32_t CSCPropertyData::GetPropTag() const { return (m_propertyId << 16) | (m_propertyType & 0xFFFF); }

void CSCPropertyData::FreeData() {
    m_data.reset();
    m_length = 0;
}

void CSCPropertyData::Clear() {
    FreeData();
    m_propertyId = 0;
    m_propertyType = 0;
}

std::uint8_t CSCPropertyData::GetFirstByte() const {
    const auto bytes = Bytes();
    return bytes.empty() ? 0 : bytes[0];
}

void CSCPropertyData::CountLeadingControlBytes(int& counter) const {
    counter += static_cast<int>(SubjectPrefixLength(Bytes(), m_propertyType));
}

bool CSCPropertyData::HasControlBytes(const std::uint8_t* bytes, std::size_t n) {
    if (bytes == nullptr) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (bytes[i] < 8) return true;
    }
    return false;
}

bool CSCPropertyData::IsTextUnicodeData(const std::uint8_t* bytes, std::size_t size) {
    if (bytes == nullptr) return false;
    int flags = 0;
    return platform::IsTextUnicode(std::span<const std::uint8_t>(bytes, size), &flags) && flags != 0;
}

std::int32_t CSCPropertyData::GetLong() const {
    const auto bytes = Bytes();
    if (bytes.empty()) return 0;
    const std::size_t start = bytes.size() > 4 ? bytes.size() - 4 : 0;
    std::uint32_t value = 0;
    for (std::size_t i = start; i < bytes.size(); ++i)
        value |= static_cast<std::uint32_t>(bytes[i]) << (8 * (i - start));
    // A 16-bit signed value keeps its sign.
    if (m_propertyType == proptype::kShort && bytes.size() >= 2)
        return static_cast<std::int16_t>(value & 0xFFFF);
    return static_cast<std::int32_t>(value);
}

std::wstring CSCPropertyData::GetTypeName() const { return TypeName(m_propertyType); }

std::wstring CSCPropertyData::TypeName(std::uint32_t type) {
    struct Entry {
        std::uint32_t code;
        const wchar_t* name;
    };
    static constexpr Entry kNames[] = {
        {0x0000, L"PT_UNKNOWN"},     {0x0001, L"PT_NULL"},        {0x0002, L"PT_SHORT"},
        {0x0003, L"PT_LONG"},        {0x0004, L"PT_FLOAT"},       {0x0005, L"PT_DOUBLE"},
        {0x0006, L"PT_CURRENCY"},    {0x0007, L"PT_APPTIME"},     {0x000A, L"PT_ERROR"},
        {0x000B, L"PT_BOOLEAN"},     {0x000D, L"PT_OBJECT"},      {0x0014, L"PT_LONGLONG"},
        {0x001E, L"PT_STRING8"},     {0x001F, L"PT_UNICODE"},     {0x0040, L"PT_SYSTIME"},
        {0x0048, L"PT_CLSID"},       {0x00FB, L"PT_SVREID"},      {0x00FD, L"PT_SRESTRICT"},
        {0x00FE, L"PT_ACTIONS"},     {0x0102, L"PT_BINARY"},      {0x1000, L"PT_MV_FLAG"},
        {0x1002, L"PT_MV_SHORT"},    {0x1003, L"PT_MV_LONG"},     {0x1004, L"PT_MV_FLOAT"},
        {0x1005, L"PT_MV_DOUBLE"},   {0x1006, L"PT_MV_CURRENCY"}, {0x1007, L"PT_MV_APPTIME"},
        {0x1014, L"PT_MV_LONGLONG"}, {0x101E, L"PT_MV_STRING8"},  {0x101F, L"PT_MV_UNICODE"},
        {0x1040, L"PT_MV_SYSTEM"},   {0x1102, L"PT_MV_BINARY"},   {0x2000, L"PT_MI_FLAG"},
    };
    for (const auto& entry : kNames) {
        if (entry.code == type) return entry.name;
    }
    return {};
}

int CSCPropertyData::GetMultiStrings(std::vector<std::wstring>& list, std::wstring& joined,
                                     int codePage) const {
    joined.clear();
    const auto bytes = Bytes();
    if (bytes.size() <= 7) return 0;
    const std::uint64_t count = ReadU32(bytes, 0);
    if (count == 0 || count + 5 > bytes.size()) return 0;
    std::vector<std::uint32_t> offsets;
    for (std::uint64_t k = 0; k < count; ++k) {
        const std::size_t at = static_cast<std::size_t>(4 + 4 * k);
        if (at + 4 > bytes.size()) break;
        const std::uint32_t offset = ReadU32(bytes, at);
        if (offset == 0) break;
        offsets.push_back(offset);
    }
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        const std::size_t begin = offsets[i];
        const std::size_t end = i + 1 < offsets.size() ? offsets[i + 1] : bytes.size();
        if (begin > bytes.size() || end > bytes.size() || end < begin) continue;
        std::vector<std::uint8_t> piece(end - begin + kTerminatorBytes, 0);
        std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                  bytes.begin() + static_cast<std::ptrdiff_t>(end), piece.begin());
        std::wstring text = m_propertyType == kTypeMultipleString8
                                ? DecodeEightBitString(piece.data(), end - begin, codePage)
                                : DecodeString(piece.data(), end - begin);
        if (text.empty()) continue;
        joined += joined.empty() ? text : L"," + text;
        list.push_back(std::move(text));
    }
    return static_cast<int>(offsets.size());
}

std::wstring CSCPropertyData::GetBinaryText() const {
    std::wstring text;
    for (std::uint8_t byte : Bytes()) {
        if (byte != 0) text.push_back(static_cast<wchar_t>(byte));
    }
    return text;
}

std::wstring CSCPropertyData::FormatValue(std::wstring& displayText, int codePage) const {
    auto bytes = Bytes();
    if (m_propertyId == kIdSubject) bytes = bytes.subspan(SubjectPrefixLength(bytes, m_propertyType));
    const bool isText = m_propertyType == kTypeString8 || m_propertyType == kTypeUnicode;
    std::wstring hex;
    hex.reserve(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t byte = isText ? bytes[i] : bytes[bytes.size() - 1 - i];
        wchar_t digits[4];
        std::swprintf(digits, 4, L"%02x", byte);
        hex += L' ';
        hex += digits;
    }

    const auto all = Bytes();
    if (isText) {
        displayText = GetString(codePage);
    } else if (m_propertyType == proptype::kSystime) {
        platform::DateTime date;
        if (GetDateTime(date)) displayText = date.Format(kDateFormat);
    } else if (m_propertyType == kTypeCurrency && !all.empty()) {
        displayText = MoneyText(GetLongLong());
    } else if (m_propertyType == proptype::kShort && all.size() >= 2 && all.size() <= 8) {
        displayText = std::to_wstring(GetLong());
    } else if (all.size() >= 4 && all.size() <= 8) {
        displayText = std::to_wstring(GetLongLong());
    } else {
        for (std::size_t i = 0; i < all.size();) {
            const auto run = RunAt(all, i);
            if (run.empty()) {
                ++i;
                continue;
            }
            displayText += platform::WideFromCodePageNumber(run, codePage);
            i += run.size();
        }
    }
    return hex;
}

std::wstring CSCPropertyData::GetDateText() const {
    platform::DateTime date;
    if (!GetDateTime(date) || !date.IsValid() || date.Year() <= 1900) return {};
    return date.Format(kDateFormat);
}

// ---- CSCPropertySet ----

bool CSCPropertySet::IsRecovered() const { return m_recovered; }

CSCPropertyDataList* CSCPropertySet::GetTagList() const { return m_tagList.get(); }

CSCNamedPropertyDataList* CSCPropertySet::GetNamedList() const { return m_namedList.get(); }

std::int32_t CSCPropertySet::GetAttachSize() const { return GetLong(propid::kAttachSize); }

bool CSCPropertySet::GetMessageDate(platform::DateTime& date) const {
    for (std::uint32_t id : kMessageDateIds) {
        if (const CSCPropertyData* value = FindProperty(id)) return value->GetDateTime(date);
    }
    return false;
}

void CSCPropertySet::ClearNamedList() {
    if (m_namedList) m_namedList->clear();
}

// ---- CSCRecipient ----

bool CSCRecipient::IsSmtpAddress(const std::wstring& text) { return text.find(L'@') != std::wstring::npos; }

bool CSCRecipient::IsX500Address(const std::wstring& text) {
    return platform::ToLower(text).find(L"/cn") != std::wstring::npos;
}

std::wstring CSCRecipient::GetSmtpAddress() const {
    return FindAddress(m_properties.get(), true, IsSmtpAddress);
}

std::wstring CSCRecipient::GetX500Address() const {
    return FindAddress(m_properties.get(), false, IsX500Address);
}

void CSCRecipient::GetDetails(std::wstring& displayName, std::wstring& addressType, std::wstring& address,
                              std::int32_t& recipientType) const {
    const CSCPropertySet* properties = m_properties.get();
    displayName = properties ? properties->GetString(propid::kDisplayName) : std::wstring();
    if (displayName.empty() && properties)
        displayName = properties->GetString(propid::kTransmittableDisplayName);
    recipientType = properties ? properties->GetLong(propid::kRecipientType) : 0;
    addressType = properties ? properties->GetString(propid::kAddressType) : std::wstring();

    address = platform::Trim(GetSmtpAddress());
    if (address.empty()) address = platform::Trim(GetX500Address());
    if (address.empty()) address = displayName;

    const std::wstring upper = platform::ToUpper(addressType);
    if (upper != L"SMTP" && upper != L"EX") {
        if (address.find(L'@', 1) != std::wstring::npos) {
            addressType = L"SMTP";
        } else if (address.find(L"/cn") != std::wstring::npos) {
            addressType = L"EX";
        } else {
            addressType.clear();
        }
    }
}

// ---- CSCRecipientList ----

int CSCRecipientList::GetCount() const { return m_recipients ? static_cast<int>(m_recipients->size()) : 0; }

CSCRecipient* CSCRecipientList::GetAt(int index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    return (*m_recipients)[static_cast<std::size_t>(index)].get();
}

std::wstring CSCRecipientList::JoinByType(std::uint32_t id, std::int32_t type) const {
    std::wstring joined;
    for (int i = 0; i < GetCount(); ++i) {
        const CSCRecipient* recipient = GetAt(i);
        if (recipient == nullptr || !recipient->m_properties) continue;
        if (recipient->m_properties->GetLong(propid::kRecipientType) != type) continue;
        const std::wstring text = recipient->m_properties->GetString(id);
        joined = joined.empty() ? text : joined + L";" + text;
    }
    return joined;
}

std::wstring CSCRecipientList::GetToNames() const { return JoinByType(propid::kDisplayName, 1); }

// ---- CSCAttachment ----

CSCPropertySet* CSCAttachment::GetProperties() const { return m_properties.get(); }

std::int32_t CSCAttachment::GetAttachMethod() const {
    return m_properties ? m_properties->GetLong(propid::kAttachMethod) : 0;
}

bool CSCAttachment::IsEmbeddedMessage() const { return GetAttachMethod() == attachmethod::kEmbeddedMessage; }

std::int32_t CSCAttachment::GetSize() const { return m_properties ? m_properties->GetAttachSize() : 0; }

std::wstring CSCAttachment::GetFileName() const {
    if (!m_storedFileName.empty()) return m_storedFileName;
    return m_properties ? m_properties->GetAttachmentFileName() : std::wstring();
}

// ---- CSCAttachmentList ----

CSCAttachmentPointerList* CSCAttachmentList::GetList() const { return m_attachments.get(); }

int CSCAttachmentList::GetCount() const {
    return m_attachments ? static_cast<int>(m_attachments->size()) : 0;
}

CSCAttachment* CSCAttachmentList::GetAt(int index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    return (*m_attachments)[static_cast<std::size_t>(index)].get();
}

// ---- CMessageInfo ----

CSCAttachmentList* CMessageInfo::GetAttachments() const { return m_attachments.get(); }

CSCRecipientList* CMessageInfo::GetRecipients() const { return m_recipients.get(); }

CSCPropertySet* CMessageInfo::GetProperties() const { return m_properties.get(); }
