// The search's test of one listed message against the search criteria: first on the facts of
// the listing row (attachment flag, read state, class, subject, date, sender, display names),
// then, only when the criteria need the recipient or attachment lists, on the message's full
// record read from the parser library. A record read here is always released before the test
// returns, hit or not.
#pragma once

#include <cstdint>
#include <string>

#include "app/model/ItemFilter.h"

class CParserLibrary;
class CSCPropertySet;

// Whether the criteria search the sender: its filter is on or it has terms.
bool NeedsSenderTest(const CSearchCriteria& criteria);
// Whether a To, Cc or Bcc filter is on and one of their term lists has terms.
bool NeedsRecipientTest(const CSearchCriteria& criteria);
// Whether attachments are tested: "Attachment Item" with name or type terms switched on.
bool NeedsAttachmentTest(const CSearchCriteria& criteria);
// Splits a display text (PR_DISPLAY_TO and its twins) at ";": blanks and ";" are stripped from
// both ends of the whole and ";" from both ends of each part; empty parts are dropped.
TermList SplitDisplayList(const std::wstring& text);

class CSearchItemTest {
public:
    // Neither is owned; without a parser no full record is read (such tests fail).
    CSearchItemTest(const CSearchCriteria& criteria, CParserLibrary* parser)
        : m_criteria(criteria), m_parser(parser) {}

    // True when the listed row's message is a hit.
    bool Matches(const CSCPropertySet& row);
    // Full records read so far (each released again).
    int RecordsRead() const { return m_recordsRead; }

private:
    bool PassesQuickTests(const CSCPropertySet& row) const;
    bool MatchesSender(const CSCPropertySet& row);
    // Step of the display texts; testedByText tells whether the texts decided.
    bool MatchesRecipientTexts(const CSCPropertySet& row, bool& testedByText);
    bool MatchesFullRecord(const CSCPropertySet& row, bool testRecipients, bool testAttachments);

    const CSearchCriteria& m_criteria;
    CParserLibrary* m_parser;
    CItemFilter m_filter;
    int m_recordsRead = 0;
};
