#include "app/model/ItemFilter.h"

#include <ctime>
#include <tuple>

#include "platform/Text.h"
#include "shared/CSCAttachment.h"
#include "shared/CSCRecipient.h"

namespace {

constexpr std::int32_t kRecipientCc = 2;
constexpr std::int32_t kRecipientBcc = 3;

bool IsOn(std::uint8_t flag) { return flag != 0; }

// True when the text holds "@" somewhere after its first character.
bool HasAddressMark(const std::wstring& text) { return text.find(L'@', 1) != std::wstring::npos; }

std::wstring ReplaceAll(std::wstring text, const std::wstring& from, const std::wstring& to) {
    for (auto pos = text.find(from); pos != std::wstring::npos; pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
    }
    return text;
}

// Lower-cased and trimmed, with every folder-class prefix "ipm." written as "ipf.".
std::wstring NormaliseClass(const std::wstring& text) {
    return ReplaceAll(platform::ToLower(platform::Trim(text)), L"ipm.", L"ipf.");
}

bool MatchClassTerms(std::uint8_t on, const TermList& terms, std::uint8_t include,
                     const std::wstring& messageClass) {
    if (!IsOn(on) || terms.empty()) return true;
    if (messageClass.empty()) return false;
    const std::wstring itemClass = NormaliseClass(messageClass);
    bool result = true;
    for (const auto& term : terms) {
        const std::wstring t1 = platform::ToLower(platform::Trim(term));
        const std::wstring t2 = ReplaceAll(t1, L"ipm.", L"ipf.");
        if (!t2.empty()) result = false;
        if (t2 == itemClass || t1 == itemClass) {
            result = true;
            break;
        }
    }
    return CItemFilter::ApplyIncludeFlag(include, result);
}

auto Fields(const platform::DateTime& d) {
    return std::make_tuple(d.Year(), d.Month(), d.Day(), d.Hour(), d.Minute(), d.Second());
}

bool MatchDateRange(std::uint8_t on, std::int32_t mode, const platform::DateTime& from,
                    const platform::DateTime& to, const platform::DateTime& date) {
    if (!IsOn(on) || mode == FILTER_DATE_ALL || !date.IsValid() || date.Year() < 1901) return true;
    const platform::DateTime day(date.Year(), date.Month(), date.Day(), 0, 0, 0);
    switch (mode) {
        case FILTER_DATE_EQUAL:
            return Fields(day) == Fields(from);
        case FILTER_DATE_AFTER:
            return Fields(day) >= Fields(from);
        case FILTER_DATE_BETWEEN:
            return Fields(day) >= Fields(from) && Fields(day) <= Fields(to);
        default:
            return Fields(day) <= Fields(from);
    }
}

bool MatchTextField(std::uint8_t on, std::uint8_t include, const TermList& terms, const TermList& texts) {
    if (!IsOn(on) || terms.empty()) return true;
    if (texts.empty()) return false;
    for (const auto& text : texts) {
        if (!text.empty() && CItemFilter::ApplyIncludeFlag(include, CItemFilter::MatchAnyTerm(terms, text)))
            return true;
    }
    return false;
}

enum class RecipientField { To, Cc, Bcc };

bool TypeFits(RecipientField field, std::int32_t type) {
    switch (field) {
        case RecipientField::Cc:
            return type == kRecipientCc;
        case RecipientField::Bcc:
            return type == kRecipientBcc;
        default:
            return type != kRecipientCc && type != kRecipientBcc;
    }
}

bool MatchRecipientField(RecipientField field, std::uint8_t on, std::uint8_t include, const TermList& terms,
                         const CSCRecipientList* recipients) {
    if (!IsOn(on) || terms.empty()) return true;
    if (recipients == nullptr || recipients->GetCount() == 0) return false;
    for (int i = 0; i < recipients->GetCount(); ++i) {
        const CSCRecipient* recipient = recipients->GetAt(i);
        if (recipient == nullptr) continue;
        std::wstring name, addressType, address;
        std::int32_t type = 0;
        recipient->GetDetails(name, addressType, address, type);
        if (!TypeFits(field, type)) continue;
        bool result = CItemFilter::ApplyIncludeFlag(include, CItemFilter::MatchAnyTerm(terms, name));
        if (!result && HasAddressMark(address)) {
            result = CItemFilter::ApplyIncludeFlag(include, CItemFilter::MatchAnyTerm(terms, address));
        }
        if (result) return true;
    }
    return false;
}

bool ListHasAddress(const TermList& texts) {
    for (const auto& text : texts) {
        if (text.find(L'@') != std::wstring::npos) return true;
    }
    return false;
}

}  // namespace

platform::DateTime CurrentLocalDateTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return {};
    return platform::DateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                              local.tm_min, local.tm_sec);
}

bool CItemFilter::ApplyIncludeFlag(std::uint8_t includeFlag, bool result) {
    if (includeFlag == 1) return result;
    if (includeFlag == 0) return !result;
    return false;
}

bool CItemFilter::MatchAnyTerm(const TermList& terms, const std::wstring& text) {
    if (terms.empty()) return true;
    if (text.empty()) return false;
    const std::wstring haystack = platform::ToLower(platform::Trim(text));
    for (const auto& term : terms) {
        if (haystack.find(platform::ToLower(platform::Trim(term))) != std::wstring::npos) return true;
    }
    return false;
}

bool CItemFilter::MatchClass(const std::wstring& messageClass) const {
    if (m_settings == nullptr) return true;
    return MatchClassTerms(m_settings->m_classesOn, m_settings->m_messageClasses,
                           m_settings->m_classesInclude, messageClass);
}

bool CItemFilter::MatchSearchClass(const std::wstring& messageClass) const {
    if (m_criteria == nullptr) return true;
    return MatchClassTerms(m_criteria->m_classesOn, m_criteria->m_messageClasses,
                           m_criteria->m_classesInclude, messageClass);
}

bool CItemFilter::MatchDate(const platform::DateTime& date) const {
    if (m_settings == nullptr) return true;
    return MatchDateRange(m_settings->m_dateOn, m_settings->m_dateMode, m_settings->m_from, m_settings->m_to,
                          date);
}

bool CItemFilter::MatchSearchDate(const platform::DateTime& date) const {
    if (m_criteria == nullptr) return true;
    return MatchDateRange(m_criteria->m_dateOn, m_criteria->m_dateMode, m_criteria->m_from, m_criteria->m_to,
                          date);
}

bool CItemFilter::MatchTextPresent(const std::wstring& text) const {
    if (m_settings != nullptr && IsOn(m_settings->m_termsOn) && !m_settings->m_terms.empty())
        return !text.empty();
    return true;
}

bool CItemFilter::IsExcluded(const CFilterSettings* settings, const std::wstring& messageClass,
                             const std::wstring& text, const platform::DateTime& date) {
    m_settings = settings;
    if (settings == nullptr) return false;
    if (!IsOn(settings->m_classesOn) && !IsOn(settings->m_dateOn) && !IsOn(settings->m_termsOn)) return false;
    if (!MatchClass(messageClass)) return true;
    if (!MatchTextPresent(text)) return true;
    return !MatchDate(date);
}

bool CItemFilter::MatchSearch(const CSearchCriteria* criteria, const std::wstring& messageClass,
                              const std::wstring& subject, const platform::DateTime& date) {
    m_criteria = criteria;
    if (criteria == nullptr) return true;
    if (!IsOn(criteria->m_classesOn) && !IsOn(criteria->m_subjectOn) && !IsOn(criteria->m_dateOn))
        return true;
    if (!MatchSearchClass(messageClass)) return false;
    if (criteria->m_subjectOn == 1 &&
        !ApplyIncludeFlag(criteria->m_subjectInclude, MatchAnyTerm(criteria->m_subjectTerms, subject))) {
        return false;
    }
    return MatchSearchDate(date);
}

bool CItemFilter::MatchSender(const std::wstring& name, const std::wstring& address,
                              const std::wstring& representingName,
                              const std::wstring& representingAddress) const {
    if (m_criteria == nullptr || !IsOn(m_criteria->m_senderOn)) return true;
    const auto passes = [this](const std::wstring& text) {
        return ApplyIncludeFlag(m_criteria->m_senderInclude, MatchAnyTerm(m_criteria->m_senderTerms, text));
    };
    if (!name.empty() && passes(name)) return true;
    if (!address.empty() && HasAddressMark(address) && passes(address)) return true;
    if (!representingName.empty() && passes(representingName)) return true;
    if (!representingAddress.empty() && HasAddressMark(representingAddress) && passes(representingAddress))
        return true;
    return false;
}

bool CItemFilter::MatchToText(const CSearchCriteria& criteria, const TermList& texts) const {
    return MatchTextField(criteria.m_toOn, criteria.m_toInclude, criteria.m_toTerms, texts);
}

bool CItemFilter::MatchCcText(const CSearchCriteria& criteria, const TermList& texts) const {
    return MatchTextField(criteria.m_ccOn, criteria.m_ccInclude, criteria.m_ccTerms, texts);
}

bool CItemFilter::MatchBccText(const CSearchCriteria& criteria, const TermList& texts) const {
    return MatchTextField(criteria.m_bccOn, criteria.m_bccInclude, criteria.m_bccTerms, texts);
}

bool CItemFilter::MatchRecipientTexts(const CSearchCriteria& criteria, const TermList& to, const TermList& cc,
                                      const TermList& bcc) const {
    if (!IsOn(criteria.m_toOn) && !IsOn(criteria.m_ccOn) && !IsOn(criteria.m_bccOn)) return true;
    if (to.empty() && cc.empty() && bcc.empty()) return false;
    return MatchToText(criteria, to) && MatchCcText(criteria, cc) && MatchBccText(criteria, bcc);
}

bool CItemFilter::HasAddressTerm(const TermList& terms) { return ListHasAddress(terms); }

bool CItemFilter::ToTermsHaveAddress(const CSearchCriteria& criteria) {
    return IsOn(criteria.m_toOn) && HasAddressTerm(criteria.m_toTerms);
}

bool CItemFilter::CcTermsHaveAddress(const CSearchCriteria& criteria) {
    return IsOn(criteria.m_ccOn) && HasAddressTerm(criteria.m_ccTerms);
}

bool CItemFilter::BccTermsHaveAddress(const CSearchCriteria& criteria) {
    return IsOn(criteria.m_bccOn) && HasAddressTerm(criteria.m_bccTerms);
}

bool CItemFilter::HasAddressesForTerms(const CSearchCriteria& criteria, const TermList& to,
                                       const TermList& cc, const TermList& bcc) const {
    if (ToTermsHaveAddress(criteria) && !ListHasAddress(to)) return false;
    if (CcTermsHaveAddress(criteria) && !ListHasAddress(cc)) return false;
    if (BccTermsHaveAddress(criteria) && !ListHasAddress(bcc)) return false;
    return true;
}

bool CItemFilter::MatchToRecipients(const CSearchCriteria& criteria,
                                    const CSCRecipientList* recipients) const {
    return MatchRecipientField(RecipientField::To, criteria.m_toOn, criteria.m_toInclude, criteria.m_toTerms,
                               recipients);
}

bool CItemFilter::MatchCcRecipients(const CSearchCriteria& criteria,
                                    const CSCRecipientList* recipients) const {
    return MatchRecipientField(RecipientField::Cc, criteria.m_ccOn, criteria.m_ccInclude, criteria.m_ccTerms,
                               recipients);
}

bool CItemFilter::MatchBccRecipients(const CSearchCriteria& criteria,
                                     const CSCRecipientList* recipients) const {
    return MatchRecipientField(RecipientField::Bcc, criteria.m_bccOn, criteria.m_bccInclude,
                               criteria.m_bccTerms, recipients);
}

bool CItemFilter::MatchRecipients(const CSearchCriteria& criteria, const CSCRecipientList* recipients) const {
    if (!IsOn(criteria.m_toOn) && !IsOn(criteria.m_ccOn) && !IsOn(criteria.m_bccOn)) return true;
    if (recipients == nullptr) return false;
    return MatchToRecipients(criteria, recipients) && MatchCcRecipients(criteria, recipients) &&
           MatchBccRecipients(criteria, recipients);
}

bool CItemFilter::MatchAttachments(const CSearchCriteria& criteria,
                                   const CSCAttachmentList* attachments) const {
    if (criteria.m_attachmentOption != 2) return true;
    if (attachments == nullptr || attachments->GetCount() == 0) return false;
    const bool namesOn = IsOn(criteria.m_attachmentNameOn);
    const bool typesOn = IsOn(criteria.m_attachmentTypeOn);
    for (int i = 0; i < attachments->GetCount(); ++i) {
        const CSCAttachment* attachment = attachments->GetAt(i);
        if (attachment == nullptr) continue;
        std::wstring name = attachment->GetFileName();
        std::wstring extension;
        if (attachment->IsEmbeddedMessage()) {
            extension = L".msg";
        } else if (name.find(L'.', 1) != std::wstring::npos) {
            const auto dot = name.rfind(L'.');
            extension = name.substr(dot);
            name.erase(dot);
        }
        bool result = false;
        if (namesOn && typesOn) {
            result = !name.empty() && !extension.empty() &&
                     MatchAnyTerm(criteria.m_attachmentNameTerms, name) &&
                     MatchAnyTerm(criteria.m_attachmentTypeTerms, extension);
        } else if (namesOn && !name.empty()) {
            result = MatchAnyTerm(criteria.m_attachmentNameTerms, name);
        } else if (typesOn && !extension.empty()) {
            result = MatchAnyTerm(criteria.m_attachmentTypeTerms, extension);
        }
        if (result) return true;
    }
    return false;
}

TermList SplitDisplayText(const std::wstring& text) {
    TermList parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = text.find(L';', start);
        const std::wstring part =
            text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (!part.empty()) parts.push_back(part);
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    return parts;
}
