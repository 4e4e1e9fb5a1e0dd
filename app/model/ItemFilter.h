// Which items a save, export or search run takes: the filter page's settings, the search
// dialog's criteria, and their evaluation on the texts, date, recipients and attachments of one
// item. Terms are compared without regard to case as substrings of trimmed texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/DateTime.h"

class CSCAttachmentList;
class CSCRecipientList;

using TermList = std::vector<std::wstring>;

// Date modes of both records.
enum FilterDateMode : std::int32_t {
    FILTER_DATE_ALL = 0,
    FILTER_DATE_LAST_7_DAYS = 1,   // stored by the filling page as FILTER_DATE_BETWEEN
    FILTER_DATE_LAST_30_DAYS = 2,  // stored by the filling page as FILTER_DATE_BETWEEN
    FILTER_DATE_EQUAL = 3,
    FILTER_DATE_BEFORE = 4,
    FILTER_DATE_AFTER = 5,
    FILTER_DATE_BETWEEN = 6,
};

// The current local date and time.
platform::DateTime CurrentLocalDateTime();

// The filter page's choices for the save and export wizards.
class CFilterSettings {
public:
    CFilterSettings() : CFilterSettings(CurrentLocalDateTime()) {}
    // From and To start at now.
    explicit CFilterSettings(const platform::DateTime& now) : m_from(now), m_to(now) {}

    TermList m_terms;                 // texts whose presence MatchTextPresent asks for
    std::uint8_t m_termsInclude = 1;  // not read
    std::uint8_t m_termsOn = 0;
    TermList m_messageClasses;
    std::uint8_t m_classesInclude = 1;  // 1 include, 0 exclude
    std::uint8_t m_classesOn = 0;
    std::uint8_t m_dateOn = 0;
    platform::DateTime m_from;
    platform::DateTime m_to;
    std::int32_t m_dateMode = FILTER_DATE_ALL;
    std::int32_t m_duplicateCheck = 0;  // not read
};

// The search dialog's criteria.
class CSearchCriteria {
public:
    CSearchCriteria() : CSearchCriteria(CurrentLocalDateTime()) {}
    explicit CSearchCriteria(const platform::DateTime& now) : m_from(now), m_to(now) {}

    // Every field back to its default, every term list emptied; From and To become now.
    void Reset() { Reset(CurrentLocalDateTime()); }
    void Reset(const platform::DateTime& now) { *this = CSearchCriteria(now); }

    TermList m_messageClasses;
    std::uint8_t m_classesInclude = 1;
    std::uint8_t m_classesOn = 0;
    std::uint8_t m_dateOn = 0;
    platform::DateTime m_from;
    platform::DateTime m_to;
    std::int32_t m_dateMode = FILTER_DATE_ALL;
    std::int32_t m_reserved = 0;
    std::int32_t m_attachmentOption = 0;  // 0 all items, 1 without attachments, 2 with attachments
    TermList m_attachmentNameTerms;       // file names without their extension
    std::uint8_t m_attachmentNameOn = 0;
    TermList m_attachmentTypeTerms;  // extensions with their dot, as ".pdf"
    std::uint8_t m_attachmentTypeOn = 0;
    TermList m_subjectTerms;
    std::uint8_t m_subjectInclude = 0;
    std::uint8_t m_subjectOn = 0;
    TermList m_senderTerms;
    std::uint8_t m_senderInclude = 0;
    std::uint8_t m_senderOn = 0;
    TermList m_toTerms;
    std::uint8_t m_toInclude = 0;
    std::uint8_t m_toOn = 0;
    TermList m_ccTerms;
    std::uint8_t m_ccInclude = 0;
    std::uint8_t m_ccOn = 0;
    TermList m_bccTerms;
    std::uint8_t m_bccInclude = 0;
    std::uint8_t m_bccOn = 0;
    std::int32_t m_readStatus = 0;  // 0 all items, 1 read items, 2 unread items
};

// Evaluates the records above on one item. It owns neither record: IsExcluded and MatchSearch
// store the one they are given, and the other search tests read the criteria MatchSearch stored.
class CItemFilter {
public:
    // Save and export: true when the item is to be left out.
    bool IsExcluded(const CFilterSettings* settings, const std::wstring& messageClass,
                    const std::wstring& text, const platform::DateTime& date);

    // Search tests; each is true when the item passes.
    bool MatchSearch(const CSearchCriteria* criteria, const std::wstring& messageClass,
                     const std::wstring& subject, const platform::DateTime& date);
    bool MatchSender(const std::wstring& name, const std::wstring& address,
                     const std::wstring& representingName, const std::wstring& representingAddress) const;
    bool MatchRecipientTexts(const CSearchCriteria& criteria, const TermList& to, const TermList& cc,
                             const TermList& bcc) const;
    bool HasAddressesForTerms(const CSearchCriteria& criteria, const TermList& to, const TermList& cc,
                              const TermList& bcc) const;
    bool MatchRecipients(const CSearchCriteria& criteria, const CSCRecipientList* recipients) const;
    bool MatchAttachments(const CSearchCriteria& criteria, const CSCAttachmentList* attachments) const;

    // Building blocks.
    // 1 keeps the result, 0 inverts it, any other value makes it false.
    static bool ApplyIncludeFlag(std::uint8_t includeFlag, bool result);
    // True for an empty term list or when a trimmed, lower-cased term occurs in the trimmed,
    // lower-cased text; false for an empty text.
    static bool MatchAnyTerm(const TermList& terms, const std::wstring& text);
    bool MatchClass(const std::wstring& messageClass) const;
    bool MatchSearchClass(const std::wstring& messageClass) const;
    bool MatchDate(const platform::DateTime& date) const;
    bool MatchSearchDate(const platform::DateTime& date) const;
    bool MatchTextPresent(const std::wstring& text) const;
    bool MatchToText(const CSearchCriteria& criteria, const TermList& texts) const;
    bool MatchCcText(const CSearchCriteria& criteria, const TermList& texts) const;
    bool MatchBccText(const CSearchCriteria& criteria, const TermList& texts) const;
    bool MatchToRecipients(const CSearchCriteria& criteria, const CSCRecipientList* recipients) const;
    bool MatchCcRecipients(const CSearchCriteria& criteria, const CSCRecipientList* recipients) const;
    bool MatchBccRecipients(const CSearchCriteria& criteria, const CSCRecipientList* recipients) const;
    static bool HasAddressTerm(const TermList& terms);
    static bool ToTermsHaveAddress(const CSearchCriteria& criteria);
    static bool CcTermsHaveAddress(const CSearchCriteria& criteria);
    static bool BccTermsHaveAddress(const CSearchCriteria& criteria);

private:
    const CFilterSettings* m_settings = nullptr;
    const CSearchCriteria* m_criteria = nullptr;
};

// Splits a display text (PR_DISPLAY_TO and its twins) at ";", dropping empty parts.
TermList SplitDisplayText(const std::wstring& text);
