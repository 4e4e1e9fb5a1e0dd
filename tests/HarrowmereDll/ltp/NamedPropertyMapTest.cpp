// The name-to-id map's stream readers: GUID texts, property sets by GUID index, string names by
// their offset in the string stream, and damaged streams.
#include <gtest/gtest.h>

#include "HarrowmereDll/ltp/NamedPropertyMap.h"
#include "tests/HarrowmereDll/ltp/HeapBuilder.h"

using namespace testheap;

namespace {

// PS_INTERNET_HEADERS {00020386-0000-0000-C000-000000000046} in GUID structure order.
const std::vector<std::uint8_t> kInternetHeaders{0x86, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
// PSETID_Appointment {00062002-0000-0000-C000-000000000046}.
const std::vector<std::uint8_t> kAppointment{0x02, 0x20, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00,
                                             0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

void AppendEntry(std::vector<std::uint8_t>& stream, std::uint32_t propertyId, bool stringNamed,
                 std::uint16_t guid, std::uint16_t propIndex) {
    AppendU32(stream, propertyId);
    AppendU16(stream, static_cast<std::uint16_t>((guid << 1) | (stringNamed ? 1 : 0)));
    AppendU16(stream, propIndex);
}

// A name of the string stream, padded to 4 bytes; returns its offset.
std::uint32_t AppendName(std::vector<std::uint8_t>& stream, const char* name) {
    const auto offset = static_cast<std::uint32_t>(stream.size());
    const std::vector<std::uint8_t> text = Utf16(name);
    AppendU32(stream, static_cast<std::uint32_t>(text.size()));
    stream.insert(stream.end(), text.begin(), text.end());
    while (stream.size() % 4) stream.push_back(0);
    return offset;
}

}  // namespace

TEST(NamedPropertyMap, FormatsGuidsInStructureOrder) {
    EXPECT_EQ(FormatGuid(kAppointment.data()), L"00062002-0000-0000-c000-000000000046");
    EXPECT_EQ(FormatGuid(nullptr), L"");
    std::vector<std::uint8_t> stream = kInternetHeaders;
    stream.insert(stream.end(), kAppointment.begin(), kAppointment.end());
    stream.resize(40, 0xFF);  // 8 bytes that make no GUID
    std::vector<std::wstring> guids;
    ReadNameidGuidStream(stream, guids);
    ASSERT_EQ(guids.size(), 2u);
    EXPECT_EQ(guids[0], L"00020386-0000-0000-c000-000000000046");
}

TEST(NamedPropertyMap, ResolvesSetsAndNames) {
    std::vector<std::wstring> guids;
    std::vector<std::uint8_t> guidStream = kInternetHeaders;
    guidStream.insert(guidStream.end(), kAppointment.begin(), kAppointment.end());
    ReadNameidGuidStream(guidStream, guids);

    std::vector<std::uint8_t> strings;
    const std::uint32_t first = AppendName(strings, "x-mailer");    // 16 bytes: no padding
    const std::uint32_t second = AppendName(strings, "Keywords0");  // 18 bytes, padded to 20
    const std::uint32_t third = AppendName(strings, "abc");

    std::vector<std::uint8_t> entries;
    AppendEntry(entries, 0x0E1F, false, 1, 0);  // numeric, PS_MAPI
    AppendEntry(entries, 0x820D, false, 4, 1);  // numeric, appointment set (GUID stream entry 2)
    AppendEntry(entries, third, true, 2, 2);    // string, PS_PUBLIC_STRINGS, read out of order
    AppendEntry(entries, first, true, 3, 3);    // string, PS_INTERNET_HEADERS
    AppendEntry(entries, second, true, 2, 4);
    AppendEntry(entries, 0x8501, false, 9, 5);  // GUID index outside the stream
    AppendEntry(entries, 0x0001, false, 0, 6);  // GUID index 0
    AppendEntry(entries, 0xFFF0, true, 2, 7);   // a name offset outside the stream
    entries.insert(entries.end(), {1, 2, 3});   // a cut-off entry

    CNamedPropertyMap map;
    ReadNameidEntryStream(entries, guids, strings, map);
    ASSERT_EQ(map.Size(), 8u);

    const struct {
        std::uint32_t propertyId, nameKey;
        const wchar_t* guid;
        const wchar_t* name;
    } expected[] = {
        {0x8000, 0x0E1F, L"{00020328-0000-0000-C000-000000000046}", L""},
        {0x8001, 0x820D, L"{00062002-0000-0000-c000-000000000046}", L""},
        {0x8002, third, L"{00020329-0000-0000-C000-000000000046}", L"abc"},
        {0x8003, first, L"{00020386-0000-0000-c000-000000000046}", L"x-mailer"},
        {0x8004, second, L"{00020329-0000-0000-C000-000000000046}", L"Keywords0"},
        {0x8005, 0x8501, L"{00020329-0000-0000-C000-000000000046}", L""},
        {0x8006, 0x0001, L"{00020329-0000-0000-C000-000000000046}", L""},
        {0x8007, 0xFFF0, L"{00020329-0000-0000-C000-000000000046}", L""},
    };
    for (const auto& e : expected) {
        const NamedPropertyEntry* entry = map.Find(e.propertyId);
        ASSERT_NE(entry, nullptr) << std::hex << e.propertyId;
        EXPECT_EQ(entry->nameKey, e.nameKey);
        EXPECT_EQ(entry->guidText, e.guid);
        EXPECT_EQ(entry->nameText, e.name);
    }
    EXPECT_EQ(map.Find(0x8008), nullptr);
    // A second read appends; lookups still find the first entry.
    map.Add(0x9999, 0, L"", L"later");
    EXPECT_EQ(map.Find(0x8000)->nameKey, 0x0E1Fu);
    EXPECT_EQ(map.Entries().back().guidText, L"");
}

TEST(NamedPropertyMap, StringsThatPassTheStreamEndGiveNoName) {
    std::vector<std::uint8_t> strings;
    AppendU32(strings, 6);
    strings.insert(strings.end(), {'a', 0, 'b', 0});  // two bytes short
    std::wstring name = L"old";
    EXPECT_FALSE(ReadNameidString(strings, 0, name));
    EXPECT_TRUE(name.empty());
    strings.clear();
    AppendU32(strings, 0xFFFFFFFF);  // a length that would wrap
    EXPECT_FALSE(ReadNameidString(strings, 0, name));
    EXPECT_FALSE(ReadNameidString(strings, 2, name));
    EXPECT_FALSE(ReadNameidString({}, 0, name));
}
