/*
 * Reduces a distribution list to the lines of a group card. ReadMembers turns the stored entries
 * into one cleaned vector without repeated addresses, and AddGroupLines uses that vector twice,
 * for the MEMBER lines and for the note, so the two agree and keep the order of the entries.
 * Trimming comes before the tests for empty names and addresses, so a value of spaces counts as
 * missing.
 */
#include "MailDll/contact/GroupCard.h"

#include <set>
#include <vector>

#include "MailDll/contact/CardValues.h"
#include "MailDll/message/MessageFacts.h"
#include "MailDll/message/OneOffEntryId.h"
#include "platform/Text.h"

namespace contact {

namespace {

namespace pid = mail::pid;

// Lists hold at most a few thousand members; entries past this many are not read.
constexpr std::size_t kMaxMembers = 100000;

struct Member {
    std::wstring name;
    std::wstring address;  // SMTP; empty for a member without one
};

std::vector<Member> ReadMembers(const mail::PropertyBag& properties) {
    std::vector<Member> members;
    std::set<std::wstring> addresses;  // in lower case
    const mail::MailProperty* entries =
        mail::FindNamed(properties, mail::kPsetidAddress, mail::lid::kDistributionListOneOffMembers);
    // A list without this property, or with it stored as another type, has no members but still
    // gets its card.
    if (entries == nullptr || entries->type != (mail::ptype::kBinary | mail::ptype::kMultiple))
        return members;
    for (std::size_t i = 0; i < entries->values.size() && i < kMaxMembers; ++i) {
        const auto entry = mail::ReadOneOffEntryId(entries->values[i]);
        if (!entry) continue;
        Member member{platform::Trim(entry->displayName), platform::Trim(entry->address)};
        const std::wstring type = platform::Trim(entry->addressType);
        const bool smtp = type.empty() || platform::EqualsNoCase(type, L"SMTP");
        // An address of another type is cleared rather than the member dropped: a name is enough
        // to be listed in the note.
        if (!smtp || !LooksLikeAddress(member.address)) member.address.clear();
        if (member.name.empty() && member.address.empty()) continue;
        // The first entry with an address wins, name included; later ones that differ only in case
        // are dropped. Members without an address are not compared, so equal names among them all
        // stay.
        if (!member.address.empty() && !addresses.insert(platform::ToLower(member.address)).second) continue;
        members.push_back(std::move(member));
    }
    return members;
}

bool ContainsNoCase(const std::wstring& text, const std::wstring& part) {
    return platform::ToLower(text).find(platform::ToLower(part)) != std::wstring::npos;
}

// The list's own notes, then a line for each member: "Name <address>", or the one of the two
// it has, or the name alone when it shows the address already.
std::wstring GroupNote(const std::wstring& body, const std::vector<Member>& members) {
    std::wstring note = platform::Trim(body);
    // The blank line separates notes from members, so it is added only when there are both.
    if (!members.empty() && !note.empty()) note += L"\n\n";
    for (std::size_t i = 0; i < members.size(); ++i) {
        const Member& member = members[i];
        if (i > 0) note += L"\n";
        // The test for an empty address must come first, as an empty part is found in every name.
        if (member.address.empty() || ContainsNoCase(member.name, member.address)) {
            note += member.name;
        } else if (member.name.empty()) {
            note += member.address;
        } else {
            note += member.name + L" <" + member.address + L">";
        }
    }
    return note;
}

// Takes the first name that isn't blank: display name, list name, subject, then the name it is
// filed under. The result is empty when all four are.
std::wstring GroupName(const mail::PropertyBag& properties) {
    std::wstring name = platform::Trim(properties.GetText(pid::kDisplayName));
    if (name.empty())
        name = platform::Trim(
            mail::NamedText(properties, mail::kPsetidAddress, mail::lid::kDistributionListName));
    if (name.empty()) name = platform::Trim(properties.GetText(pid::kSubject));
    if (name.empty())
        name = platform::Trim(mail::NamedText(properties, mail::kPsetidAddress, mail::lid::kFileUnder));
    return name;
}

}  // namespace

void AddGroupLines(const mail::MailMessage& message, VCardLines& lines) {
    const mail::PropertyBag& properties = message.properties;
    lines.Add("KIND", {}, "group");
    // Written with Add because AddText leaves out blank values, and a vCard must have an FN line
    // even when no name was found.
    lines.Add("FN", {}, EscapeText(GroupName(properties)));
    const std::vector<Member> members = ReadMembers(properties);
    for (const Member& member : members) {
        if (!member.address.empty()) lines.Add("MEMBER", {}, MailtoUri(member.address));
    }
    lines.AddText("NOTE", GroupNote(properties.GetText(pid::kBody), members));
}

}  // namespace contact
