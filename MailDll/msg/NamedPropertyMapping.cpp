#include "MailDll/msg/NamedPropertyMapping.h"

#include <zlib.h>

#include <algorithm>
#include <cwchar>
#include <map>

#include "MailDll/msg/MsgFormat.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Text.h"

namespace msg {

namespace {

inline constexpr wchar_t kGuidStream[] = L"__substg1.0_00020102";
inline constexpr wchar_t kEntryStream[] = L"__substg1.0_00030102";
inline constexpr wchar_t kStringStream[] = L"__substg1.0_00040102";
constexpr std::uint32_t kMapiSetIndex = 1;
constexpr std::uint32_t kPublicStringsSetIndex = 2;
constexpr std::uint32_t kFirstOwnSetIndex = 3;
constexpr std::uint32_t kLookupStreams = 0x1F;
constexpr std::size_t kMaxMapStreamBytes = 16u << 20;

// Index and kind of an entry: the property's place, its set's index and whether it has a
// string name.
std::uint32_t IndexAndKind(std::size_t place, std::uint32_t setIndex, bool isString) {
    return static_cast<std::uint32_t>(place) << 16 | setIndex << 1 | (isString ? 1u : 0u);
}

// "__substg1.0_10050102": the stream of the lookup entries of this stream id.
std::wstring LookupStreamName(std::uint32_t streamId) {
    return ValueStreamName(static_cast<std::uint16_t>(streamId), mail::ptype::kBinary);
}

}  // namespace

std::optional<std::uint16_t> NamedPropertyMapping::IdFor(const mail::NamedPropertyKey& key) {
    // The first place that holds the key, else a new one.
    const std::size_t hash = mail::HashOf(key);
    std::optional<std::size_t> place;
    const auto [first, last] = m_placesByHash.equal_range(hash);
    for (auto at = first; at != last; ++at) {
        if (m_keys[at->second] == key && (!place || at->second < *place)) place = at->second;
    }
    if (!place) {
        if (m_keys.size() >= kMaxNamedProperties) return std::nullopt;
        m_keys.push_back(key);
        m_known.push_back(true);
        place = m_keys.size() - 1;
        m_placesByHash.emplace(hash, *place);
    }
    return static_cast<std::uint16_t>(kFirstNamedId + *place);
}

void NamedPropertyMapping::IndexPlaces() {
    m_placesByHash.clear();
    for (std::size_t place = 0; place < m_keys.size(); ++place)
        m_placesByHash.emplace(mail::HashOf(m_keys[place]), place);
}

void NamedPropertyMapping::Write(cfb::CompoundFileWriter& file) const {
    const auto storage = file.AddStorage(cfb::CompoundFileWriter::kRoot, kNameIdStorage);
    if (!storage) return;
    std::vector<mail::GuidBytes> sets;
    mail::Bytes guids;
    mail::Bytes entries;
    mail::Bytes strings;
    std::map<std::uint32_t, mail::Bytes> lookups;
    ByteWriter guidWriter(guids);
    ByteWriter entryWriter(entries);
    ByteWriter stringWriter(strings);
    for (std::size_t place = 0; place < m_keys.size(); ++place) {
        const mail::NamedPropertyKey& key = m_keys[place];
        std::uint32_t setIndex = kMapiSetIndex;
        if (key.propertySet == mail::kPsPublicStrings) {
            setIndex = kPublicStringsSetIndex;
        } else if (key.propertySet != mail::kPsMapi) {
            auto known = std::find(sets.begin(), sets.end(), key.propertySet);
            if (known == sets.end()) {
                sets.push_back(key.propertySet);
                guidWriter.Bytes(key.propertySet);
                known = sets.end() - 1;
            }
            setIndex = kFirstOwnSetIndex + static_cast<std::uint32_t>(known - sets.begin());
        }
        const std::uint32_t indexAndKind = IndexAndKind(place, setIndex, key.isString);
        std::uint32_t identifier = key.number;
        if (key.isString) {
            const std::string name = platform::Utf16LeFromWide(key.name);
            entryWriter.U32(static_cast<std::uint32_t>(strings.size())).U32(indexAndKind);
            stringWriter.U32(static_cast<std::uint32_t>(name.size()))
                .Bytes({reinterpret_cast<const std::uint8_t*>(name.data()), name.size()});
            while (strings.size() % 4 != 0) stringWriter.U8(0);
            identifier = static_cast<std::uint32_t>(
                crc32(0, reinterpret_cast<const Bytef*>(name.data()), static_cast<uInt>(name.size())));
        } else {
            entryWriter.U32(key.number).U32(indexAndKind);
        }
        const std::uint32_t streamId =
            0x1000 + (identifier ^ (setIndex << 1 | (key.isString ? 1u : 0u))) % kLookupStreams;
        ByteWriter(lookups[streamId]).U32(identifier).U32(indexAndKind);
    }
    file.AddStream(*storage, kGuidStream, std::move(guids));
    file.AddStream(*storage, kEntryStream, std::move(entries));
    file.AddStream(*storage, kStringStream, std::move(strings));
    for (auto& [streamId, bytes] : lookups)
        file.AddStream(*storage, LookupStreamName(streamId), std::move(bytes));
}

void NamedPropertyMapping::Read(const cfb::CompoundFileReader& file) {
    m_keys.clear();
    m_known.clear();
    m_placesByHash.clear();
    const auto storage = file.Find(cfb::CompoundFileReader::kRoot, kNameIdStorage);
    if (!storage) return;
    const auto read = [&](const wchar_t* name) {
        mail::Bytes bytes;
        if (const auto id = file.Find(*storage, name)) file.ReadStream(*id, bytes, kMaxMapStreamBytes);
        return bytes;
    };
    const mail::Bytes guids = read(kGuidStream);
    const mail::Bytes entries = read(kEntryStream);
    const mail::Bytes strings = read(kStringStream);
    const ByteReader entryReader(entries);
    const ByteReader stringReader(strings);
    for (std::size_t at = 0; at + 8 <= entries.size(); at += 8) {
        const std::uint32_t identifier = entryReader.U32(at);
        const std::uint32_t indexAndKind = entryReader.U32(at + 4);
        const std::size_t place = indexAndKind >> 16;
        const std::uint32_t setIndex = (indexAndKind & 0xFFFF) >> 1;
        mail::NamedPropertyKey key;
        key.isString = (indexAndKind & 1) != 0;
        bool usable = true;
        if (setIndex == kMapiSetIndex) {
            key.propertySet = mail::kPsMapi;
        } else if (setIndex == kPublicStringsSetIndex) {
            key.propertySet = mail::kPsPublicStrings;
        } else {
            const std::size_t guidAt = (static_cast<std::size_t>(setIndex) - kFirstOwnSetIndex) * 16;
            usable = setIndex >= kFirstOwnSetIndex && guidAt + 16 <= guids.size();
            if (usable)
                std::copy_n(guids.begin() + static_cast<std::ptrdiff_t>(guidAt), 16, key.propertySet.begin());
        }
        if (key.isString) {
            const std::uint32_t length = stringReader.U32(identifier);
            usable = usable && stringReader.Has(identifier, 4) &&
                     stringReader.Has(identifier + std::size_t{4}, length);
            if (usable)
                key.name = platform::WideFromUtf16Le(stringReader.Slice(identifier + std::size_t{4}, length));
        } else {
            key.number = identifier;
        }
        if (place >= kMaxNamedProperties) continue;
        if (m_keys.size() <= place) {
            m_keys.resize(place + 1);
            m_known.resize(place + 1, false);
        }
        if (usable) {
            m_keys[place] = std::move(key);
            m_known[place] = true;
        }
    }
    IndexPlaces();
}

const mail::NamedPropertyKey* NamedPropertyMapping::KeyFor(std::uint16_t id) const {
    if (id < kFirstNamedId) return nullptr;
    const std::size_t place = id - kFirstNamedId;
    return place < m_keys.size() && m_known[place] ? &m_keys[place] : nullptr;
}

}  // namespace msg
