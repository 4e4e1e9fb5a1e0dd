// The properties of a message, a recipient or an attachment: each value kept as the bytes it is
// stored as (little-endian numbers, UTF-16LE text or 8-bit text without a terminator, binary as
// it stands), multi-valued ones value by value. A named property is known by its property set
// and its number or name; it gets a number of its own only when the message is saved.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mail {

using Bytes = std::vector<std::uint8_t>;
class ValueFile;
using GuidBytes = std::array<std::uint8_t, 16>;

// Property types by their code.
namespace ptype {
inline constexpr std::uint16_t kShort = 0x0002;
inline constexpr std::uint16_t kLong = 0x0003;
inline constexpr std::uint16_t kFloat = 0x0004;
inline constexpr std::uint16_t kDouble = 0x0005;
inline constexpr std::uint16_t kCurrency = 0x0006;
inline constexpr std::uint16_t kAppTime = 0x0007;
inline constexpr std::uint16_t kError = 0x000A;
inline constexpr std::uint16_t kBoolean = 0x000B;
inline constexpr std::uint16_t kObject = 0x000D;
inline constexpr std::uint16_t kLongLong = 0x0014;
inline constexpr std::uint16_t kString8 = 0x001E;
inline constexpr std::uint16_t kUnicode = 0x001F;
inline constexpr std::uint16_t kSysTime = 0x0040;
inline constexpr std::uint16_t kGuid = 0x0048;
inline constexpr std::uint16_t kBinary = 0x0102;
inline constexpr std::uint16_t kMultiple = 0x1000;

// Bytes of a single value of a fixed-size type; 0 for a variable-size one.
std::size_t FixedSize(std::uint16_t type);
bool IsMultiple(std::uint16_t type);
// Multi-valued types whose values each have a size of their own (strings, binary).
bool IsVariableMultiple(std::uint16_t type);
}  // namespace ptype

// The property set of the MAPI-defined named properties and of public string names.
inline constexpr GuidBytes kPsMapi = {0x28, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                      0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
inline constexpr GuidBytes kPsPublicStrings = {0x29, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                               0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

struct NamedPropertyKey {
    GuidBytes propertySet{};
    bool isString = false;
    std::uint32_t number = 0;  // when not a string name
    std::wstring name;         // when a string name
    bool operator==(const NamedPropertyKey& other) const = default;
};
// A hash of every part of the name, for finding names among many.
std::size_t HashOf(const NamedPropertyKey& key);

struct MailProperty {
    std::uint16_t id = 0;  // 0 for a named property until it is saved
    std::uint16_t type = 0;
    std::optional<NamedPropertyKey> named;
    Bytes value;                // single values and multi-valued fixed-size ones (values back to back)
    std::vector<Bytes> values;  // multi-valued strings and binaries, one entry per value
    // A large binary value left in its file (`value` is then empty): see ValueFile.
    std::shared_ptr<const ValueFile> file;
};

class PropertyBag {
public:
    // The property with this id and type (any type when type is 0); null when there is none.
    const MailProperty* Find(std::uint16_t id, std::uint16_t type = 0) const;
    const MailProperty* FindNamed(const NamedPropertyKey& key) const;
    // Sets a property, replacing one with the same id (or key) whatever its type.
    void Set(MailProperty property);
    void SetBytes(std::uint16_t id, std::uint16_t type, Bytes value);
    void SetLong(std::uint16_t id, std::int32_t value);
    void SetUnicode(std::uint16_t id, const std::wstring& text);
    bool Remove(std::uint16_t id);

    // The text of a PT_UNICODE or PT_STRING8 property (8-bit text read in the ANSI code page).
    std::wstring GetText(std::uint16_t id) const;
    std::optional<std::int32_t> GetLong(std::uint16_t id) const;

    const std::vector<MailProperty>& All() const { return m_properties; }
    std::vector<MailProperty>& All() { return m_properties; }

private:
    std::vector<MailProperty> m_properties;  // in the order they were set
};

}  // namespace mail
