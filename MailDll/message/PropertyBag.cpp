/*
 * Holds properties in a vector searched from the front, where the first match wins. Ordinary
 * properties are matched by id and named ones by key, never across, because unsaved named
 * properties share the id 0. The typed setters encode to bytes and end in Set; the getters decode
 * those bytes again.
 */
#include "MailDll/message/PropertyBag.h"

#include <algorithm>
#include <string_view>

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Text.h"

namespace mail {

namespace ptype {

// Masks off the multi-value flag, so 0x1003 gives 4, the size of one element. Unknown types give 0
// as strings do, so rule that out before dividing by the result.
std::size_t FixedSize(std::uint16_t type) {
    switch (type & ~kMultiple) {
        case kShort:
        case kBoolean:
            return 2;
        case kLong:
        case kFloat:
        case kError:
            return 4;
        case kDouble:
        case kCurrency:
        case kAppTime:
        case kLongLong:
        case kSysTime:
            return 8;
        case kGuid:
            return 16;
        default:
            return 0;
    }
}

bool IsMultiple(std::uint16_t type) { return (type & kMultiple) != 0; }

bool IsVariableMultiple(std::uint16_t type) {
    const auto base = static_cast<std::uint16_t>(type & ~kMultiple);
    // True for 0x101F, whose values lie in `values`; false for 0x1003, whose values lie back to
    // back in `value`.
    return IsMultiple(type) && (base == kString8 || base == kUnicode || base == kBinary);
}

}  // namespace ptype

// The pointer leads into the vector, so a later Set or Remove can leave it dangling.
const MailProperty* PropertyBag::Find(std::uint16_t id, std::uint16_t type) const {
    for (const MailProperty& property : m_properties) {
        if (!property.named && property.id == id && (type == 0 || property.type == type)) return &property;
    }
    return nullptr;
}

std::size_t HashOf(const NamedPropertyKey& key) {
    std::size_t hash = std::hash<std::wstring_view>{}(key.name);
    for (const std::uint8_t byte : key.propertySet) hash = hash * 31 + byte;
    // Doubling frees the lowest bit for isString, so keys that differ only there never share a
    // hash. Overflow merely wraps, as the arithmetic is unsigned.
    return (hash * 31 + key.number) * 2 + (key.isString ? 1 : 0);
}

const MailProperty* PropertyBag::FindNamed(const NamedPropertyKey& key) const {
    for (const MailProperty& property : m_properties) {
        if (property.named && *property.named == key) return &property;
    }
    return nullptr;
}

void PropertyBag::Set(MailProperty property) {
    // The type is not compared, so UTF-16 text replaces 8-bit text of the same id. A replaced
    // property keeps its place in the order; a new one goes last.
    const auto same =
        std::find_if(m_properties.begin(), m_properties.end(), [&](const MailProperty& existing) {
            return property.named ? existing.named == property.named
                                  : !existing.named && existing.id == property.id;
        });
    if (same != m_properties.end()) {
        *same = std::move(property);
    } else {
        m_properties.push_back(std::move(property));
    }
}

void PropertyBag::SetBytes(std::uint16_t id, std::uint16_t type, Bytes value) {
    MailProperty property;
    property.id = id;
    property.type = type;
    property.value = std::move(value);
    Set(std::move(property));
}

void PropertyBag::SetLong(std::uint16_t id, std::int32_t value) {
    Bytes bytes;
    // The cast keeps the bits for GetLong to turn back: -1 is stored as FF FF FF FF.
    ByteWriter(bytes).U32(static_cast<std::uint32_t>(value));
    SetBytes(id, ptype::kLong, std::move(bytes));
}

void PropertyBag::SetUnicode(std::uint16_t id, const std::wstring& text) {
    const std::string utf16 = platform::Utf16LeFromWide(text);
    SetBytes(id, ptype::kUnicode, Bytes(utf16.begin(), utf16.end()));
}

bool PropertyBag::Remove(std::uint16_t id) {
    const auto removed = std::remove_if(m_properties.begin(), m_properties.end(),
                                        [id](const MailProperty& p) { return !p.named && p.id == id; });
    // Has to be taken before the erase, which invalidates the iterator.
    const bool any = removed != m_properties.end();
    m_properties.erase(removed, m_properties.end());
    return any;
}

std::wstring PropertyBag::GetText(std::uint16_t id) const {
    // Looks the id up without a type, as text may be stored in either form; a property that is not
    // text gives an empty string, like a missing one.
    const MailProperty* property = Find(id);
    if (property == nullptr) return {};
    if (property->type == ptype::kUnicode) return platform::WideFromUtf16Le(property->value);
    if (property->type == ptype::kString8) return platform::WideFromAnsi(property->value);
    return {};
}

std::optional<std::int32_t> PropertyBag::GetLong(std::uint16_t id) const {
    const MailProperty* property = Find(id, ptype::kLong);
    if (property == nullptr || property->value.size() < 4) return std::nullopt;
    return static_cast<std::int32_t>(ByteReader(property->value).U32(0));
}

}  // namespace mail
