/*
 * Decides whether one listed message meets the search criteria, going from cheap tests to costly
 * ones. The row's flags come first, then class, subject and date, then the sender, then the
 * recipients' display texts. Only what these leave open, a recipient that may be known by address
 * or the attachment terms, makes it read the full record through the parser library. The first
 * test that fails ends the work, so the order decides how many records a search has to read.
 */
#include "app/model/SearchItemTest.h"

#include "app/model/ParserLibrary.h"
#include "platform/Text.h"
#include "shared/CMessageInfo.h"
#include "shared/CSCPropertySet.h"
#include "shared/PropertyIds.h"

namespace {

constexpr std::uint32_t kIdMessageFlags = 0x0E07;             // PR_MESSAGE_FLAGS
constexpr std::uint32_t kIdSentRepresentingAddress = 0x0065;  // PR_SENT_REPRESENTING_EMAIL_ADDRESS
constexpr std::uint32_t kIdDisplayTo = 0x0E04;                // PR_DISPLAY_TO
constexpr std::uint32_t kIdDisplayCc = 0x0E03;                // PR_DISPLAY_CC
constexpr std::uint32_t kIdDisplayBcc = 0x0E02;               // PR_DISPLAY_BCC
// Bits of the message flags, tested with a mask because other bits may be set beside them.
constexpr std::int32_t kFlagRead = 0x01;
constexpr std::int32_t kFlagHasAttachments = 0x10;

// Values of the attachment option; with a value other than these two, attachments play no part in
// the test.
constexpr std::int32_t kOptionNoAttachment = 1;
constexpr std::int32_t kOptionAttachmentItem = 2;
// Values of the read status; with another value, read and unread messages both pass.
constexpr std::int32_t kReadItems = 1;
constexpr std::int32_t kUnreadItems = 2;

bool TermsOn(std::uint8_t on, const TermList& terms) { return on != 0 && !terms.empty(); }

// Keeps what lies between the first and the last character that isn't ";": ";;Ann;" has them at 2
// and 4 and gives "Ann". Text of semicolons alone must return early, since substr would throw on
// npos.
std::wstring StripSemicolons(std::wstring text) {
    const std::size_t first = text.find_first_not_of(L';');
    if (first == std::wstring::npos) return {};
    return text.substr(first, text.find_last_not_of(L';') - first + 1);
}

std::wstring StripBlanks(const std::wstring& text) { return platform::Trim(text); }

// Releases the record it holds when it goes, whatever the test decided.
class ReadRecord {
public:
    explicit ReadRecord(CParserLibrary& parser) : m_parser(parser) {}
    ~ReadRecord() { m_parser.RelesePSTData(&m_record); }
    // A copy would release the same record a second time.
    ReadRecord(const ReadRecord&) = delete;
    ReadRecord& operator=(const ReadRecord&) = delete;
    CMessageInfo& Record() { return m_record; }

private:
    CParserLibrary& m_parser;
    CMessageInfo m_record;
};

}  // namespace

// Either the switch or the terms are enough here, whereas the recipient and attachment tests need
// both.
bool NeedsSenderTest(const CSearchCriteria& criteria) {
    return criteria.m_senderOn != 0 || !criteria.m_senderTerms.empty();
}

// The switch and the terms needn't belong to the same field: To switched on with only Cc terms
// gives true, and the filter sorts out the rest.
bool NeedsRecipientTest(const CSearchCriteria& criteria) {
    const bool anyOn = criteria.m_toOn != 0 || criteria.m_ccOn != 0 || criteria.m_bccOn != 0;
    const bool anyTerms =
        !criteria.m_toTerms.empty() || !criteria.m_ccTerms.empty() || !criteria.m_bccTerms.empty();
    return anyOn && anyTerms;
}

// Here each switch counts only with its own terms: names switched on with only type terms given
// needs no test.
bool NeedsAttachmentTest(const CSearchCriteria& criteria) {
    return criteria.m_attachmentOption == kOptionAttachmentItem &&
           (TermsOn(criteria.m_attachmentNameOn, criteria.m_attachmentNameTerms) ||
            TermsOn(criteria.m_attachmentTypeOn, criteria.m_attachmentTypeTerms));
}

TermList SplitDisplayList(const std::wstring& text) {
    // Stripping one kind can uncover the other, hence the two rounds: "; ;Ann" becomes " ;Ann",
    // ";Ann" and then "Ann".
    std::wstring rest = StripBlanks(StripSemicolons(StripBlanks(StripSemicolons(text))));
    TermList parts;
    if (rest.empty()) return parts;
    for (std::size_t cut = rest.find(L';', 1); cut != std::wstring::npos; cut = rest.find(L';', 1)) {
        std::wstring part = StripSemicolons(rest.substr(0, cut));
        if (!part.empty()) parts.push_back(std::move(part));
        // Blanks inside the list survive: "Ann; Bob" gives "Ann" and " Bob", with its leading
        // blank.
        rest = StripSemicolons(rest.substr(cut + 1));
        if (rest.empty()) return parts;
    }
    // Two rounds may still leave a semicolon in front: "; ; ;Ann" arrives here as ";Ann".
    rest = StripSemicolons(rest);
    if (!rest.empty()) parts.push_back(std::move(rest));
    return parts;
}

bool CSearchItemTest::Matches(const CSCPropertySet& row) {
    if (!PassesQuickTests(row)) return false;
    platform::DateTime date;
    // A row without a date is tested with a default DateTime, not with whatever the failed call
    // left behind.
    if (!row.GetMessageDate(date)) date = platform::DateTime();
    if (!m_filter.MatchSearch(&m_criteria, row.GetString(propid::kMessageClass),
                              row.GetString(propid::kSubject), date))
        return false;
    if (NeedsSenderTest(m_criteria) && !MatchesSender(row)) return false;
    bool testedByText = false;
    const bool recipients = NeedsRecipientTest(m_criteria);
    if (recipients && !MatchesRecipientTexts(row, testedByText)) return false;
    const bool attachments = NeedsAttachmentTest(m_criteria);
    // The full record has to settle the recipients only when the display texts did not.
    const bool byAddress = recipients && !testedByText;
    if (!attachments && !byAddress) return true;
    return MatchesFullRecord(row, byAddress, attachments);
}

bool CSearchItemTest::PassesQuickTests(const CSCPropertySet& row) const {
    const std::int32_t flags = row.GetLong(kIdMessageFlags);
    const bool hasAttachments = (flags & kFlagHasAttachments) != 0;
    const bool read = (flags & kFlagRead) != 0;
    if (m_criteria.m_attachmentOption == kOptionNoAttachment && hasAttachments) return false;
    if (m_criteria.m_attachmentOption == kOptionAttachmentItem && !hasAttachments) return false;
    if (m_criteria.m_readStatus == kReadItems && !read) return false;
    if (m_criteria.m_readStatus == kUnreadItems && read) return false;
    return true;
}

bool CSearchItemTest::MatchesSender(const CSCPropertySet& row) {
    const std::wstring name = row.GetString(propid::kSenderName);
    const std::wstring address = row.GetString(propid::kSenderEmailAddress);
    const std::wstring representingName = row.GetString(propid::kSentRepresentingName);
    const std::wstring representingAddress = row.GetString(kIdSentRepresentingAddress);
    // With no sender text the filter isn't asked; the answer follows from the criteria alone.
    if (name.empty() && address.empty() && representingName.empty() && representingAddress.empty()) {
        // No sender text at all: a From term that must be present can't be, while one that must
        // be absent is.
        return !(m_criteria.m_senderOn != 0 && m_criteria.m_senderInclude == 1 &&
                 !m_criteria.m_senderTerms.empty());
    }
    return m_filter.MatchSender(name, address, representingName, representingAddress);
}

// The result and testedByText are read together. False with true rejects the message and true with
// true accepts its recipients, while true with false means undecided, so Matches goes on to the
// full record. Rows without display texts are undecided too.
bool CSearchItemTest::MatchesRecipientTexts(const CSCPropertySet& row, bool& testedByText) {
    testedByText = false;
    const std::wstring toText = row.GetString(kIdDisplayTo);
    const std::wstring ccText = row.GetString(kIdDisplayCc);
    const std::wstring bccText = row.GetString(kIdDisplayBcc);
    if (toText.empty() && ccText.empty() && bccText.empty()) return true;
    const TermList to = SplitDisplayList(toText);
    const TermList cc = SplitDisplayList(ccText);
    const TermList bcc = SplitDisplayList(bccText);
    testedByText = true;
    if (m_filter.MatchRecipientTexts(m_criteria, to, cc, bcc)) return true;
    // A term with an address may still match a recipient known by address alone, unless the
    // display texts hold addresses themselves.
    testedByText = m_filter.HasAddressesForTerms(m_criteria, to, cc, bcc);
    return !testedByText;
}

bool CSearchItemTest::MatchesFullRecord(const CSCPropertySet& row, bool testRecipients,
                                        bool testAttachments) {
    // Without a parser the open question can't be answered, so the message is no hit.
    if (m_parser == nullptr) return false;
    // Declared before the read so that each return below releases the record, and only after the
    // lists have been tested.
    ReadRecord read(*m_parser);
    m_parser->GetPSTMessageInformation(row.m_subnodeBlockId, row.m_dataBlockId, row.m_nodeId, &read.Record(),
                                       row.m_recovered ? 1 : 0);
    m_parser->MapPSTNamedProperty(&read.Record());
    ++m_recordsRead;
    if (testRecipients && !m_filter.MatchRecipients(m_criteria, read.Record().GetRecipients())) return false;
    if (testAttachments && !m_filter.MatchAttachments(m_criteria, read.Record().GetAttachments()))
        return false;
    return true;
}
