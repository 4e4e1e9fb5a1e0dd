// Property sets: adding values (tagged or named by id), lookups, the message date text and the
// attachment file name.
#include "shared/CSCPropertySet.h"

#include "platform/Text.h"
#include "shared/PropertyIds.h"

namespace {

constexpr const wchar_t* kDefaultDateFormat = L"%a %m/%d/%Y %I:%M %p";

// Appends a value to the named list (ids from 0x8000, with the texts) or to the tag list,
// creating the list on first use.
void AppendValue(CSCPropertySet& set, std::unique_ptr<CSCPropertyData> value, const std::wstring& guidText,
                 const std::wstring& nameText) {
    if (value->m_propertyId >= CSCPropertySet::kFirstNamedId) {
        auto named = std::make_unique<CSCNamedPropertyData>();
        named->m_value = std::move(value);
        named->m_guidText = guidText;
        named->m_nameText = nameText;
        if (!set.m_namedList) set.m_namedList = std::make_unique<CSCNamedPropertyDataList>();
        set.m_namedList->push_back(std::move(named));
        return;
    }
    if (!set.m_tagList) set.m_tagList = std::make_unique<CSCPropertyDataList>();
    set.m_tagList->push_back(std::move(value));
}

// The value with this id, or a new one with the id appended to the tag list.
CSCPropertyData& FindOrAppendTagged(CSCPropertySet& set, std::uint32_t id) {
    if (CSCPropertyData* found = set.FindProperty(id)) return *found;
    auto value = std::make_unique<CSCPropertyData>();
    value->m_propertyId = id;
    if (!set.m_tagList) set.m_tagList = std::make_unique<CSCPropertyDataList>();
    set.m_tagList->push_back(std::move(value));
    return *set.m_tagList->back();
}

}  // namespace

CSCPropertySet::~CSCPropertySet() { Clear(); }

void CSCPropertySet::AddProperty(std::uint16_t id, std::uint16_t type, std::uint32_t length,
                                 const std::uint8_t* bytes, const std::wstring& guidText,
                                 const std::wstring& nameText) {
    if (type == 0) return;
    auto value = std::make_unique<CSCPropertyData>();
    value->m_propertyId = id;
    value->m_propertyType = type;
    value->SetData(bytes, length);
    AppendValue(*this, std::move(value), guidText, nameText);
}

void CSCPropertySet::AddSpilledProperty(std::uint16_t id, std::uint16_t type, const std::wstring& path,
                                        const std::wstring& guidText, const std::wstring& nameText) {
    auto value = std::make_unique<CSCPropertyData>();
    value->m_propertyId = id;
    value->m_propertyType = type;
    value->m_spillFilePath = path;
    AppendValue(*this, std::move(value), guidText, nameText);
}

void CSCPropertySet::SetStringProperty(std::uint32_t id, const std::wstring& text) {
    CSCPropertyData& value = FindOrAppendTagged(*this, id);
    value.SetString(text);
    value.m_propertyType = CSCPropertyData::kTypeUnicode;
}

void CSCPropertySet::SetRecipientType(std::int32_t recipientType) {
    CSCPropertyData& value = FindOrAppendTagged(*this, kIdRecipientType);
    value.SetLong(recipientType);
    value.m_propertyType = CSCPropertyData::kTypeLong;
}

CSCPropertyData* CSCPropertySet::FindProperty(std::uint32_t id) const {
    if (id >= kFirstNamedId) {
        if (!m_namedList) return nullptr;
        for (const auto& named : *m_namedList) {
            if (named->m_value && static_cast<std::uint32_t>(named->m_numericName) == id)
                return named->m_value.get();
        }
        return nullptr;
    }
    if (!m_tagList) return nullptr;
    for (const auto& value : *m_tagList) {
        if (value->m_propertyId == id) return value.get();
    }
    return nullptr;
}

std::wstring CSCPropertySet::GetString(std::uint32_t id) const {
    const CSCPropertyData* value = FindProperty(id);
    return value ? value->GetString(CodePage()) : std::wstring();
}

int CSCPropertySet::CodePage() const {
    // A number no code page has reads as none named.
    return m_codePage <= 0xFFFF ? static_cast<int>(m_codePage) : 0;
}

std::optional<int> CSCPropertySet::NamedEightBitCodePage() const {
    const auto number = [this](std::uint32_t id) -> std::optional<std::int32_t> {
        if (FindProperty(id) == nullptr) return std::nullopt;
        return GetLong(id);
    };
    return platform::NamedEightBitCodePage(number(propid::kMessageCodePage), number(propid::kMessageLocaleId),
                                           number(propid::kInternetCodePage));
}

std::int32_t CSCPropertySet::GetLong(std::uint32_t id) const {
    const CSCPropertyData* value = FindProperty(id);
    if (value == nullptr) return 0;
    std::span<const std::uint8_t> bytes = value->Bytes();
    if (bytes.size() > 4) bytes = bytes.last(4);
    std::uint32_t number = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) number |= std::uint32_t{bytes[i]} << (8 * i);
    return static_cast<std::int32_t>(number);
}

std::wstring CSCPropertySet::GetMessageDateText(const std::wstring& format, int fallbackFlag) const {
    for (const std::uint32_t id : {propid::kMessageDeliveryTime, propid::kClientSubmitTime,
                                   propid::kCreationTime, propid::kLastModificationTime}) {
        const CSCPropertyData* value = FindProperty(id);
        if (value == nullptr) continue;
        platform::DateTime date;
        if (value->GetDateTime(date) && date.IsValid() && date.Year() > 1900) {
            return date.Format(format.empty() ? std::wstring(kDefaultDateFormat) : format);
        }
        break;  // the first present date decides, whatever it holds
    }
    return fallbackFlag == 1 ? std::wstring(L"Unknown Date") : std::wstring();
}

std::wstring CSCPropertySet::GetAttachmentFileName() const {
    const std::wstring extension = GetString(propid::kAttachExtension);
    std::wstring name = GetString(propid::kDisplayName);
    if (name.empty()) name = GetString(propid::kAttachLongFileName);
    if (name.empty()) name = GetString(propid::kAttachFileName);
    name = platform::Trim(name);

    const std::size_t dot = name.rfind(L'.');
    const std::wstring nameExtension =
        (dot != std::wstring::npos && dot > 0) ? name.substr(dot) : std::wstring();
    if (nameExtension.empty() && !extension.empty()) {
        name += extension;
    } else if (!nameExtension.empty() && !extension.empty()) {
        const std::wstring lowerExtension = platform::ToLower(extension);
        if (platform::ToLower(nameExtension) != lowerExtension) name += lowerExtension;
    } else if (nameExtension.empty() && extension.empty() &&
               GetLong(propid::kAttachMethod) == attachmethod::kEmbeddedMessage) {
        name += L".msg";
    }
    return name;
}

void CSCPropertySet::ClearTagList() {
    if (m_tagList) m_tagList->clear();
}

void CSCPropertySet::Clear() {
    m_embeddedList.clear();
    ClearTagList();
    m_tagList.reset();
    if (m_namedList) m_namedList->clear();
    m_namedList.reset();
    m_spareValue.reset();
}
