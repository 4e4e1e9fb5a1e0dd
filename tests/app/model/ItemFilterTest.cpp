/*
 * Checks which mail items a filter keeps, by switching on one or two tests in a settings or
 * criteria object and comparing the verdict with a table. The two kinds of object give opposite
 * answers: IsExcluded is true for an item to drop, MatchSearch for one to keep. MatchSender takes
 * no criteria and works from those last given to MatchSearch, so that call has to come first.
 * Recipients and attachments are built as raw property bytes, and a fixed time replaces the clock
 * so that default dates are predictable.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/model/ItemFilter.h"
#include "platform/Text.h"
#include "shared/CSCAttachment.h"
#include "shared/CSCPropertySet.h"
#include "shared/CSCRecipient.h"

namespace {

using platform::DateTime;

// Passed wherever the current time is wanted. Its year, day and minute are checked later as the
// default date range.
const DateTime kNow(2024, 3, 10, 15, 30, 0);

// Stores text as UTF-16 little-endian bytes. The size is in bytes, not characters, so "Ann" is
// passed as 6, and no terminator is added here.
void AddText(CSCPropertySet& set, std::uint16_t id, const std::wstring& text) {
    const std::string raw = platform::Utf16LeFromWide(text);
    set.AddProperty(id, 0x001F, static_cast<std::uint32_t>(raw.size()),
                    reinterpret_cast<const std::uint8_t*>(raw.data()), L"", L"");
}

// Writes the value low byte first by shifting, so the bytes are the same on any host: 5 becomes 05
// 00 00 00.
void AddLong(CSCPropertySet& set, std::uint16_t id, std::int32_t value) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16),
                                   static_cast<std::uint8_t>(value >> 24)};
    set.AddProperty(id, 0x0003, 4, bytes, L"", L"");
}

// Covers the building blocks first, then the message class test that combines a list match with an
// include flag.
TEST(ItemFilter, TermsIncludeFlagsAndClasses) {
    // An empty term list sets no condition and matches even an empty text, while a real term
    // cannot match an empty text.
    EXPECT_TRUE(CItemFilter::MatchAnyTerm({}, L""));
    EXPECT_FALSE(CItemFilter::MatchAnyTerm({L"x"}, L""));
    // Case is ignored, and the term may stand anywhere in the text.
    EXPECT_TRUE(CItemFilter::MatchAnyTerm({L" REPORT "}, L"  Quarterly report  "));
    // One matching term is enough. "zz" is not in the text, so it is the blank term that matches
    // here, as the next line confirms by leaving it out.
    EXPECT_TRUE(CItemFilter::MatchAnyTerm({L"zz", L"  "}, L"anything"));
    EXPECT_FALSE(CItemFilter::MatchAnyTerm({L"zz"}, L"anything"));
    // Flag 1 passes a match and flag 0 passes a non-match. The value 2 is neither and fails even
    // on a match.
    EXPECT_TRUE(CItemFilter::ApplyIncludeFlag(1, true));
    EXPECT_TRUE(CItemFilter::ApplyIncludeFlag(0, false));
    EXPECT_FALSE(CItemFilter::ApplyIncludeFlag(2, true));

    // A class is compared as a whole, ignoring case and the difference between IPM and IPF:
    // "IPM.Note" matches "ipf.note" but not "IPM.Note.Meeting". Blank entries match any class, so
    // the same list keeps the item with include 1 and drops it with include 0.
    const struct {
        TermList classes;
        std::uint8_t include;
        std::wstring itemClass;
        bool kept;
    } cases[] = {
        {{L"IPM.Note"}, 1, L"ipf.note", true},          {{L"IPF.Note"}, 1, L"IPM.Note", true},
        {{L"IPM.Note"}, 1, L"IPM.Note.Meeting", false}, {{L"IPM.Note"}, 0, L"IPM.Note", false},
        {{L"IPM.Note"}, 0, L"IPM.Contact", true},       {{L"IPM.Note"}, 1, L"", false},
        {{L"", L" "}, 1, L"IPM.Anything", true},        {{L"", L" "}, 0, L"IPM.Anything", false},
        {{L"IPM.Note"}, 2, L"IPM.Note", false},
    };
    for (const auto& c : cases) {
        // New criteria for each row, so that nothing carries over from the row before.
        CSearchCriteria criteria(kNow);
        criteria.m_classesOn = 1;
        criteria.m_messageClasses = c.classes;
        criteria.m_classesInclude = c.include;
        CItemFilter filter;
        EXPECT_EQ(filter.MatchSearch(&criteria, c.itemClass, L"", DateTime()), c.kept)
            << platform::Utf8FromWide(c.itemClass) << " include " << int(c.include);
    }
}

// Runs each date row through both IsExcluded and MatchSearch, which must agree on the date rules.
TEST(ItemFilter, DateModesWithAFixedNow) {
    // Both limits are at midnight, yet they stand for whole days. Equal to 1 March still holds at
    // 23:59, and the range still includes 22:00 on 10 March, its last day.
    const DateTime from(2024, 3, 1, 0, 0, 0);
    const DateTime to(2024, 3, 10, 0, 0, 0);
    // The day of m_from belongs to "before" as well as to "after": 18:00 on 1 March is kept by the
    // first and midnight of that day by the second. One second past midnight on 2 March is too
    // late for "before". An item without a usable date is kept, not dropped.
    const struct {
        std::int32_t mode;
        DateTime item;
        bool kept;
    } cases[] = {
        {FILTER_DATE_EQUAL, DateTime(2024, 3, 1, 23, 59, 0), true},
        {FILTER_DATE_EQUAL, DateTime(2024, 3, 2, 0, 0, 0), false},
        {FILTER_DATE_BEFORE, DateTime(2024, 3, 1, 18, 0, 0), true},
        {FILTER_DATE_BEFORE, DateTime(2024, 3, 2, 0, 0, 1), false},
        {FILTER_DATE_AFTER, DateTime(2024, 3, 1, 0, 0, 0), true},
        {FILTER_DATE_AFTER, DateTime(2024, 2, 29, 23, 0, 0), false},
        {FILTER_DATE_BETWEEN, DateTime(2024, 3, 10, 22, 0, 0), true},
        {FILTER_DATE_BETWEEN, DateTime(2024, 3, 11, 0, 0, 0), false},
        {FILTER_DATE_BETWEEN, DateTime(2024, 2, 20, 0, 0, 0), false},
        {9, DateTime(2024, 2, 20, 0, 0, 0), true},  // unknown modes test like "before"
        {9, DateTime(2024, 5, 20, 0, 0, 0), false},
        {FILTER_DATE_EQUAL, DateTime(), true},                     // no valid date
        {FILTER_DATE_EQUAL, DateTime(1900, 6, 1, 0, 0, 0), true},  // dated 1900
        {FILTER_DATE_ALL, DateTime(1999, 1, 1, 0, 0, 0), true},
    };
    for (const auto& c : cases) {
        CFilterSettings settings(kNow);
        settings.m_dateOn = 1;
        settings.m_dateMode = c.mode;
        settings.m_from = from;
        settings.m_to = to;
        CItemFilter filter;
        // IsExcluded answers the opposite question, hence the negated expectation.
        EXPECT_EQ(filter.IsExcluded(&settings, L"IPM.Note", L"", c.item), !c.kept)
            << "mode " << c.mode << " day " << c.item.Day();

        // The same mode and limits again, now in search criteria, where true means kept.
        CSearchCriteria criteria(kNow);
        criteria.m_dateOn = 1;
        criteria.m_dateMode = c.mode;
        criteria.m_from = from;
        criteria.m_to = to;
        EXPECT_EQ(filter.MatchSearch(&criteria, L"IPM.Note", L"", c.item), c.kept);
    }
}

// Without settings there is nothing to exclude by.
TEST(ItemFilter, SaveAndExportSettings) {
    CItemFilter filter;
    EXPECT_FALSE(filter.IsExcluded(nullptr, L"IPM.Note", L"", kNow));

    // Both ends of the date range start at the time given to the constructor, 15:30 on 10 March
    // 2024.
    CFilterSettings settings(kNow);
    EXPECT_EQ(settings.m_from.Year(), 2024);
    EXPECT_EQ(settings.m_to.Minute(), 30);
    settings.m_messageClasses = {L"IPM.Contact"};  // classes stay off: every item is kept
    EXPECT_FALSE(filter.IsExcluded(&settings, L"IPM.Note", L"", kNow));
    // The list set above takes effect once the switch is on. "IPF.Contact" then passes against
    // "IPM.Contact", as in the search.
    settings.m_classesOn = 1;
    EXPECT_TRUE(filter.IsExcluded(&settings, L"IPM.Note", L"", kNow));
    EXPECT_FALSE(filter.IsExcluded(&settings, L"IPF.Contact", L"", kNow));

    // The class matches in both calls, so the text decides. The empty text is excluded, while
    // "some text" is kept although it does not contain the term.
    settings.m_termsOn = 1;
    settings.m_terms = {L"anything"};
    EXPECT_TRUE(filter.IsExcluded(&settings, L"IPM.Contact", L"", kNow));
    EXPECT_FALSE(filter.IsExcluded(&settings, L"IPM.Contact", L"some text", kNow));
}

// One criteria object is changed between calls, so each expectation depends on the assignments
// above it.
TEST(ItemFilter, SubjectAndSender) {
    CSearchCriteria criteria(kNow);
    criteria.m_subjectOn = 1;
    criteria.m_subjectInclude = 1;
    criteria.m_subjectTerms = {L"invoice"};
    CItemFilter filter;
    EXPECT_TRUE(filter.MatchSearch(&criteria, L"", L"Your INVOICE 42", kNow));
    EXPECT_FALSE(filter.MatchSearch(&criteria, L"", L"Hello", kNow));
    // With the flag turned to exclude, the subject that failed a moment ago passes because it
    // lacks the term.
    criteria.m_subjectInclude = 0;
    EXPECT_TRUE(filter.MatchSearch(&criteria, L"", L"Hello", kNow));
    // Null criteria set no conditions.
    EXPECT_TRUE(filter.MatchSearch(nullptr, L"", L"", kNow));

    EXPECT_TRUE(filter.MatchSender(L"", L"", L"", L""));  // the sender test is off
    criteria.m_senderOn = 1;
    criteria.m_senderInclude = 1;
    criteria.m_senderTerms = {L"smith"};
    // Called for its side effect, and its result is ignored: it hands the criteria to the filter
    // for the MatchSender calls below.
    filter.MatchSearch(&criteria, L"", L"Hello", kNow);
    EXPECT_TRUE(filter.MatchSender(L"John SMITH", L"", L"", L""));
    // The third argument is searched like the first, so a match in either is enough.
    EXPECT_TRUE(filter.MatchSender(L"", L"", L"Ann Smith", L""));
    EXPECT_FALSE(filter.MatchSender(L"John", L"j@x.org", L"", L""));
    // Takes effect without another MatchSearch, because the filter refers to the caller's criteria
    // and holds no copy. The criteria must therefore outlive the MatchSender calls.
    criteria.m_senderTerms = {L"@smith.org"};
    EXPECT_TRUE(filter.MatchSender(L"John", L"john@smith.org", L"", L""));
    EXPECT_FALSE(
        filter.MatchSender(L"John", L"@smith.org", L"", L""));  // "@" must follow the first character
    // A sender with no text at all cannot satisfy a term.
    EXPECT_FALSE(filter.MatchSender(L"", L"", L"", L""));
}

// Works on the display texts of the three recipient lists, before any recipient objects are
// involved.
TEST(ItemFilter, RecipientDisplayTexts) {
    CSearchCriteria criteria(kNow);
    CItemFilter filter;
    // With no recipient test switched on, empty lists pass.
    EXPECT_TRUE(filter.MatchRecipientTexts(criteria, {}, {}, {}));
    criteria.m_toOn = 1;
    criteria.m_toInclude = 1;
    criteria.m_toTerms = {L"bob"};
    EXPECT_FALSE(filter.MatchRecipientTexts(criteria, {}, {L"Bob"}, {}));  // the To list is empty
    EXPECT_FALSE(filter.MatchRecipientTexts(criteria, {}, {}, {}));
    // Splitting gives "Ann" and "Bob Jones", and the second contains "bob" when case is ignored.
    EXPECT_TRUE(filter.MatchRecipientTexts(criteria, SplitDisplayText(L"Ann;;Bob Jones;"), {}, {}));
    criteria.m_toInclude = 0;  // exclude: one To entry without the term is enough
    EXPECT_TRUE(filter.MatchRecipientTexts(criteria, SplitDisplayText(L"Ann;Bob"), {}, {}));
    // The single entry has the term, so no entry is left to satisfy the exclusion.
    EXPECT_FALSE(filter.MatchRecipientTexts(criteria, SplitDisplayText(L"Bob"), {}, {}));

    // A term that is an address cannot be judged from names alone: "Bob" is not enough, but a list
    // entry that is an address is. Once the To test is off, its terms no longer matter.
    criteria.m_toTerms = {L"bob@example.com"};
    EXPECT_FALSE(filter.HasAddressesForTerms(criteria, {L"Bob"}, {}, {}));
    EXPECT_TRUE(filter.HasAddressesForTerms(criteria, {L"bob@example.com"}, {}, {}));
    criteria.m_toOn = 0;
    EXPECT_TRUE(filter.HasAddressesForTerms(criteria, {}, {}, {}));
    // Empty pieces at the start, in the middle and at the end are dropped.
    EXPECT_EQ(SplitDisplayText(L";a;;b;"), (TermList{L"a", L"b"}));
}

std::unique_ptr<CSCRecipient> Recipient(const std::wstring& name, const std::wstring& address,
                                        std::int32_t type) {
    auto recipient = std::make_unique<CSCRecipient>();
    AddText(*recipient->m_properties, 0x3001, name);
    // Without an address the property is left out entirely, not stored as empty text. Cy below is
    // such a recipient.
    if (!address.empty()) AddText(*recipient->m_properties, 0x39FE, address);
    AddLong(*recipient->m_properties, 0x0C15, type);
    return recipient;
}

TEST(ItemFilter, RecipientsOneByOne) {
    // One recipient of each kind: type 1 is To, 2 is Cc and 3 is Bcc.
    CSCRecipientList list;
    list.Add(Recipient(L"Ann", L"ann@corp.example", 1));
    list.Add(Recipient(L"Bob", L"bob@home.example", 2));
    list.Add(Recipient(L"Cy", L"", 3));

    const struct {
        std::uint8_t toOn, ccOn, bccOn;
        std::uint8_t include;
        TermList terms;
        bool passes;
    } cases[] = {
        {0, 0, 0, 1, {L"x"}, true},
        {1, 0, 0, 1, {L"ann"}, true},
        {1, 0, 0, 1, {L"bob"}, false},  // Bob is a Cc recipient
        {0, 1, 0, 1, {L"bob"}, true},
        {1, 0, 0, 1, {L"corp.example"}, true},  // the address is tried after the name
        {0, 0, 1, 1, {L"cy"}, true},
        {1, 0, 0, 0, {L"ann"}, false},  // exclude: the only To recipient has the term
        {0, 1, 0, 0, {L"zed"}, true},
    };
    for (const auto& c : cases) {
        CSearchCriteria criteria(kNow);
        criteria.m_toOn = c.toOn;
        criteria.m_ccOn = c.ccOn;
        criteria.m_bccOn = c.bccOn;
        // All three kinds get the same flag and terms, so the switches alone decide which
        // recipients are looked at.
        criteria.m_toInclude = criteria.m_ccInclude = criteria.m_bccInclude = c.include;
        criteria.m_toTerms = criteria.m_ccTerms = criteria.m_bccTerms = c.terms;
        CItemFilter filter;
        EXPECT_EQ(filter.MatchRecipients(criteria, &list), c.passes) << platform::Utf8FromWide(c.terms[0]);
    }
    // Once a recipient test is on, a null list and an empty list both fail.
    CSearchCriteria criteria(kNow);
    criteria.m_toOn = 1;
    criteria.m_toTerms = {L"ann"};
    CItemFilter filter;
    EXPECT_FALSE(filter.MatchRecipients(criteria, nullptr));
    CSCRecipientList empty;
    EXPECT_FALSE(filter.MatchRecipients(criteria, &empty));
}

std::unique_ptr<CSCAttachment> Attachment(const std::wstring& name, std::int32_t method) {
    auto attachment = std::make_unique<CSCAttachment>();
    // An empty name leaves the property out.
    if (!name.empty()) AddText(*attachment->m_properties, 0x3707, name);
    AddLong(*attachment->m_properties, 0x3705, method);
    return attachment;
}

TEST(ItemFilter, Attachments) {
    // The name is split at its last dot, and each part has its own test: "a.b.PDF" has the name
    // "a.b" and the type ".pdf", so the name term "pdf" fails. Method 5, an attached message,
    // counts as ".msg" without having an extension. A dot at the very start, as in ".profile",
    // begins no extension. With both tests off, the last row fails although an attachment is
    // there.
    const struct {
        std::wstring name;
        std::int32_t method;
        std::uint8_t namesOn, typesOn;
        TermList nameTerms, typeTerms;
        bool passes;
    } cases[] = {
        {L"a.b.PDF", 1, 0, 1, {}, {L".pdf"}, true},
        {L"a.b.PDF", 1, 1, 0, {L"a.b"}, {}, true},
        {L"a.b.PDF", 1, 1, 0, {L"pdf"}, {}, false},
        {L"README", 1, 1, 1, {L"read"}, {L""}, false},  // no extension never passes with both on
        {L"Forwarded", 5, 0, 1, {}, {L".msg"}, true},
        {L".profile", 1, 0, 1, {}, {L".profile"}, false},
        {L"x.txt", 1, 0, 0, {}, {}, false},
    };
    for (const auto& c : cases) {
        CSCAttachmentList list;
        list.m_attachments->push_back(Attachment(c.name, c.method));
        CSearchCriteria criteria(kNow);
        criteria.m_attachmentOption = 2;
        criteria.m_attachmentNameOn = c.namesOn;
        criteria.m_attachmentTypeOn = c.typesOn;
        criteria.m_attachmentNameTerms = c.nameTerms;
        criteria.m_attachmentTypeTerms = c.typeTerms;
        CItemFilter filter;
        EXPECT_EQ(filter.MatchAttachments(criteria, &list), c.passes) << platform::Utf8FromWide(c.name);
    }
    // By default attachments are not asked about and a null list passes. With option 2, null and
    // empty lists both fail.
    CSearchCriteria criteria(kNow);
    CItemFilter filter;
    EXPECT_TRUE(filter.MatchAttachments(criteria, nullptr));
    criteria.m_attachmentOption = 2;
    EXPECT_FALSE(filter.MatchAttachments(criteria, nullptr));
    CSCAttachmentList empty;
    EXPECT_FALSE(filter.MatchAttachments(criteria, &empty));
}

TEST(ItemFilter, ResetRestoresDefaults) {
    // Built with a 2020 date and then altered, so a field that Reset forgot would show its old
    // value.
    CSearchCriteria criteria(DateTime(2020, 1, 1, 0, 0, 0));
    criteria.m_toTerms = {L"x"};
    criteria.m_toOn = 1;
    criteria.m_classesInclude = 0;
    criteria.m_readStatus = 2;
    criteria.Reset(kNow);
    EXPECT_TRUE(criteria.m_toTerms.empty());
    EXPECT_EQ(criteria.m_toOn, 0);
    // The include flags do not share one default: classes start at include, the subject at
    // exclude.
    EXPECT_EQ(criteria.m_classesInclude, 1);
    EXPECT_EQ(criteria.m_subjectInclude, 0);
    EXPECT_EQ(criteria.m_readStatus, 0);
    EXPECT_EQ(criteria.m_from.Year(), 2024);
    EXPECT_EQ(criteria.m_to.Day(), 10);
}

}  // namespace
