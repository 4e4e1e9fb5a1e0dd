/*
 * Checks the property name catalogue both as raw tables and through the class that answers name
 * queries. The tables come in two chains, tagged and named, each split into numbered lookups whose
 * rows pair a 32-bit key with a name. The first test pins the size and the outer ids of the
 * lookups, the second the rules for keys that occur twice, and the third the names returned for
 * chosen keys. A key holds the property id in its upper 16 bits and the property type in its lower
 * 16, so one id can have several names.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "app/model/PropertyTagNames.h"

namespace {

using property_tag_catalogue::Chain;
using property_tag_catalogue::Lookup;

TEST(PropertyTagNames, LookupsHoldTheirRowCountsAndIdRanges) {
    struct Expect {
        Chain chain;
        int order;
        std::size_t rows;
        std::uint32_t firstId;
        std::uint32_t lastId;
    };
    // A lookup with no rows has zeros for its ids, which are not compared. An id of zero can also
    // be real: the key 0x000067F0 has nothing in its upper half, so shifting it right by 16 gives
    // 0.
    const Expect expected[] = {
        {Chain::Tagged, 1, 154, 0x0001, 0x007F}, {Chain::Tagged, 2, 7, 0x1000, 0x1004},
        {Chain::Tagged, 3, 8, 0x1006, 0x1012},   {Chain::Tagged, 4, 0, 0, 0},
        {Chain::Tagged, 5, 37, 0x0C00, 0x0C1F},  {Chain::Tagged, 6, 70, 0x0E00, 0x0EA4},
        {Chain::Tagged, 7, 12, 0x0FF4, 0x0FFF},  {Chain::Tagged, 8, 20, 0x3000, 0x300D},
        {Chain::Tagged, 9, 15, 0x3301, 0x330A},  {Chain::Tagged, 10, 17, 0x3400, 0x35E7},
        {Chain::Tagged, 11, 24, 0x3600, 0x3617}, {Chain::Tagged, 12, 23, 0x3700, 0x370F},
        {Chain::Tagged, 13, 3, 0x3900, 0x3904},  {Chain::Tagged, 14, 0, 0, 0},
        {Chain::Tagged, 15, 23, 0x3D00, 0x3D12}, {Chain::Tagged, 16, 18, 0x3E00, 0x3E0D},
        {Chain::Tagged, 17, 8, 0x3F00, 0x3F08},  {Chain::Tagged, 18, 2, 0x0000, 0x0000},
        {Chain::Named, 1, 71, 0x8501, 0x85C0},   {Chain::Named, 2, 32, 0x0001, 0x002A},
        {Chain::Named, 3, 71, 0x8200, 0x8260},   {Chain::Named, 4, 38, 0x8101, 0x812C},
        {Chain::Named, 5, 12, 0x8700, 0x8712},   {Chain::Named, 6, 13, 0x8900, 0x8906},
        {Chain::Named, 7, 89, 0x8A00, 0x8A60},   {Chain::Named, 8, 5, 0x8B00, 0x8B05},
        {Chain::Named, 9, 121, 0x8005, 0x80DD},  {Chain::Named, 10, 395, 0x8001, 0x8100},
        {Chain::Named, 11, 276, 0x8101, 0x81C7}, {Chain::Named, 12, 121, 0x8C18, 0xFFFE},
    };
    std::size_t total = 0;
    for (const auto& e : expected) {
        const auto rows = Lookup(e.chain, e.order);
        SCOPED_TRACE(testing::Message() << (e.chain == Chain::Tagged ? "tagged " : "named ") << e.order);
        EXPECT_EQ(rows.size(), e.rows);
        total += rows.size();
        // front() and back() are undefined on an empty range, so empty lookups must leave the loop
        // here, after their size has been checked.
        if (rows.empty()) continue;
        EXPECT_EQ(rows.front().key >> 16, e.firstId);
        EXPECT_EQ(rows.back().key >> 16, e.lastId);
    }
    // The sum is 441 tagged and 1244 named rows. Adding or removing a row means changing its
    // lookup's count above and this total together.
    EXPECT_EQ(total, 1685u);
    // Orders count from 1, so 19 lies just past the last tagged lookup and 0 just before the first
    // named one. Both must give an empty range.
    EXPECT_TRUE(Lookup(Chain::Tagged, 19).empty());
    EXPECT_TRUE(Lookup(Chain::Named, 0).empty());
}

TEST(PropertyTagNames, NoTaggedKeyTwiceAndEarlierNamedLookupsWin) {
    // One set serves the whole tagged chain, so insert() reports a repeated key whether it stands
    // twice in one lookup or in two different ones.
    std::set<std::uint32_t> tagged;
    for (int order = 1; order <= property_tag_catalogue::kTaggedLookupCount; ++order) {
        for (const auto& row : Lookup(Chain::Tagged, order))
            EXPECT_TRUE(tagged.insert(row.key).second) << row.name;
    }
    // A key in two named lookups gets the earlier lookup's name.
    const CPropertyTagNames names;
    // Starts at 2 because the first lookup has nothing before it. Shared keys are to be expected
    // here: the outer ids of named lookup 9, 0x8005 to 0x80DD, lie inside those of lookup 10,
    // 0x8001 to 0x8100.
    for (int later = 2; later <= property_tag_catalogue::kNamedLookupCount; ++later) {
        for (const auto& row : Lookup(Chain::Named, later)) {
            for (int earlier = 1; earlier < later; ++earlier) {
                for (const auto& first : Lookup(Chain::Named, earlier)) {
                    // Keys are compared whole, so the same id with another type is no clash. A key
                    // held by three lookups is compared with both earlier names and passes only if
                    // those two agree.
                    if (first.key != row.key) continue;
                    // The row's narrow name is widened character by character, which is right only
                    // while the catalogue's names are plain ASCII.
                    EXPECT_EQ(names.GetNamedPropertyName(row.key),
                              std::wstring(first.name, first.name + std::strlen(first.name)));
                }
            }
        }
    }
}

TEST(PropertyTagNames, NamedExamples) {
    const CPropertyTagNames names;
    // The type decides as much as the id: 0x0037001F is PR_SUBJECT, 0x0037001E is PR_SUBJECT_A,
    // and 0x00370003 has no name. A missing text variant is not derived from its partner, so
    // 0x8036001E is empty although 0x8036001F is named. The chain counts too: 0x0037001F has no
    // name in the named chain.
    const struct {
        bool tagged;
        std::uint32_t key;
        const wchar_t* name;
    } cases[] = {
        {true, 0x0037001F, L"PR_SUBJECT"},
        {true, 0x0037001E, L"PR_SUBJECT_A"},
        {true, 0x00370003, L""},
        {true, 0x3A06001F, L""},
        {true, 0x39FE001F, L""},
        {true, 0x67F00000, L""},
        {true, 0x000067F0, L"PROP_ID_SECURE_MIN"},
        {true, 0x000067FF, L"PROP_ID_SECURE_MAX"},
        {true, 0x3D0F101E, L"PR_SERVICE_SUPPORT_FILES_A"},
        {true, 0x3D0F101F, L"PR_SERVICE_SUPPORT_FILES"},
        {true, 0x3D10101E, L"PR_SERVICE_DELETE_FILES_A"},
        {true, 0x3D10101F, L"PR_SERVICE_DELETE_FILES"},
        {true, 0x3D0B001E, L"PR_SERVICE_ENTRY_NAME"},
        {true, 0x3D0B001F, L""},
        {true, 0x0E300003, L"PidTagReplItemid"},
        {true, 0x0E300102, L"PR_REPL_ITEMID"},
        {true, 0x0E330014, L"PidTagReplChangenum"},
        {true, 0x0E340102, L"PidTagReplVersionHistory"},
        {true, 0x0E380003, L"PidTagReplFlags"},
        {true, 0x0E3C0102, L"PidTagReplCopiedfromVersionhistory"},
        {true, 0x0E3D0102, L"PidTagReplCopiedfromItemid"},
        {true, 0x0EA30102, L"PidTagProviderItemId"},
        {true, 0x0EA40102, L"PidTagProviderParentItemId"},
        {true, 0x0EA00048, L"PR_ASSOCIATED_SHARING_PROVIDERPROP_TAG"},
        {true, 0x0E28001E, L"PR_NEXT_SEND_ACC_A"},
        {true, 0x0E28001F, L"PR_NEXT_SEND_ACC"},
        {true, 0x0E29001F, L"PR_NEXT_SEND_ACCT"},
        {false, 0x8005001F, L"PidLidFileUnder"},
        {false, 0x8005000D, L"PR_EMS_AB_MANAGER"},
        {false, 0x8005001E, L"PidLidFileUnder_A"},
        {false, 0x8700001E, L"PidLidLogType_A"},
        {false, 0x8700001F, L"PidLidLogType"},
        {false, 0x800E000D, L"PidTagAddressBookReports"},
        {false, 0x800F001E, L"PidTagAddressBookProxyAddresses_A"},
        {false, 0x800F001F, L"PidTagAddressBookProxyAddresses"},
        {false, 0x8170001E, L"PidTagAddressBookNetworkAddress_A"},
        {false, 0x8170001F, L"PidTagAddressBookNetworkAddress"},
        {false, 0x8119001E, L"PR_CE_SIGNATURE_A"},
        {false, 0x8119001F, L"PR_CE_SIGNATURE"},
        {false, 0x0005000B, L"PidLidIsRecurring"},
        {false, 0x00230102, L"PidLidCleanGlobalObjId"},
        {false, 0x0024001E, L"PidLidApptMessageClass_A"},
        {false, 0x0024001F, L"PidLidApptMessageClass"},
        {false, 0x00260003, L"PidLidMeetingType"},
        {false, 0x0028001E, L"PidLidOldLocation_A"},
        {false, 0x0028001F, L"PidLidOldLocation"},
        {false, 0x00290040, L"PidLidOldWhenStartWhole"},
        {false, 0x002A0040, L"PidLidOldWhenEndWhole"},
        {false, 0x8536001E, L"PidLidNonSendtableTo_A"},
        {false, 0x8536001F, L"PidLidNonSendtableTo"},
        {false, 0x811B001F, L"PR_EMS_AB_REMOTE_BRIDGE_HEAD_ADDRE"},
        {false, 0x811B001E, L"PR_EMS_AB_REMOTE_BRIDGE_HEAD_ADDRESS_A"},
        {false, 0x8036001F, L"PR_EMS_AB_EXTENSION_ATTRIBUTE_10"},
        {false, 0x8036001E, L""},
        {false, 0x0037001F, L""},
    };
    for (const auto& c : cases) {
        const std::wstring got =
            c.tagged ? names.GetPropertyTagName(c.key) : names.GetNamedPropertyName(c.key);
        // The key is printed in hexadecimal so that a failure can be found in the table above.
        EXPECT_EQ(got, c.name) << std::hex << c.key;
    }
}

}  // namespace
