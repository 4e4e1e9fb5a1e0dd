/*
 * Picks the kind of card from the item's message class, gathers its lines in a VCardLines and
 * wraps them as one vCard. WriteVCard builds the text in memory and WriteVCardFile passes that
 * text on to a new file. Items with 8-bit strings are widened on a copy before any line is made,
 * so the caller's message stays as it was.
 */
#include "MailDll/contact/VCardWriter.h"

#include "MailDll/contact/CardValues.h"
#include "MailDll/contact/ContactCard.h"
#include "MailDll/contact/GroupCard.h"
#include "MailDll/contact/VCardLines.h"
#include "MailDll/message/MessageFacts.h"
#include "MailDll/message/NewFile.h"
#include "MailDll/message/TextCodePage.h"
#include "platform/Text.h"

namespace contact {

namespace {

namespace pid = mail::pid;

constexpr std::uint16_t kRecordKey = 0x0FF9;

// True for the class itself and the classes derived from it ("IPM.Contact.Custom").
bool IsClassOf(const std::wstring& messageClass, std::wstring_view base) {
    if (messageClass.size() < base.size() ||
        !platform::EqualsNoCase(std::wstring_view(messageClass).substr(0, base.size()), base))
        return false;
    // The character after the base must be a dot, so that a longer word doesn't match: in
    // "IPM.ContactLink" the character at index 11 is "L", while "IPM.Contact.Custom" has its dot
    // there.
    return messageClass.size() == base.size() || messageClass[base.size()] == L'.';
}

// The card of the item's sender: the sender's name (else address, else the item's subject) and
// SMTP address.
void AddSenderLines(const mail::PropertyBag& properties, VCardLines& lines) {
    const std::wstring address = platform::Trim(mail::SenderSmtpAddress(properties));
    std::wstring name = platform::Trim(mail::SenderName(properties));
    if (name.empty()) name = address;
    if (name.empty()) name = platform::Trim(properties.GetText(pid::kSubject));
    lines.Add("FN", {}, EscapeText(name));
    // An address that doesn't look like one can still serve as the name above, but gets no EMAIL
    // line.
    if (LooksLikeAddress(address)) lines.AddText("EMAIL", address);
}

// REV and UID of a contact or group card.
void AddRevisionAndUid(const mail::PropertyBag& properties, VCardLines& lines) {
    if (const auto modified = mail::FileTime(properties, pid::kLastModificationTime)) {
        const std::string timestamp = TimestampText(*modified);
        // A time that yields no text gives no REV line rather than an empty one.
        if (!timestamp.empty()) lines.Add("REV", {}, timestamp);
    }
    // The search key is preferred and the record key is used only when the first is missing or
    // empty. Swapping them would change the UID of items that have both, and an address book could
    // then take a card saved again for a new contact.
    for (const std::uint16_t id : {pid::kSearchKey, kRecordKey}) {
        const mail::MailProperty* key = properties.Find(id, mail::ptype::kBinary);
        if (key == nullptr || key->value.empty()) continue;
        lines.Add("UID", {}, UuidUrn(key->value));
        return;
    }
}

bool HasEightBitText(const mail::PropertyBag& properties) {
    for (const mail::MailProperty& property : properties.All()) {
        // The multiple-value flag is masked off so that lists of 8-bit strings count too.
        if ((property.type & ~mail::ptype::kMultiple) == mail::ptype::kString8) return true;
    }
    return false;
}

void AddLines(const mail::MailMessage& message, VCardLines& lines) {
    const std::wstring messageClass = platform::Trim(message.properties.GetText(pid::kMessageClass));
    if (IsClassOf(messageClass, L"IPM.Contact")) {
        AddContactLines(message, lines);
        AddRevisionAndUid(message.properties, lines);
    } else if (IsClassOf(messageClass, L"IPM.DistList")) {
        AddGroupLines(message, lines);
        AddRevisionAndUid(message.properties, lines);
    } else {
        // An empty class matches neither base and ends up here as well.
        AddSenderLines(message.properties, lines);
    }
}

}  // namespace

bool WriteVCard(const mail::MailMessage& message, std::string& out, std::wstring& errorText) {
    VCardLines lines;
    // The copy is made only when there is 8-bit text, which spares other items the cost of
    // cloning.
    if (HasEightBitText(message.properties)) {
        // 8-bit texts are read in the code page the item names or its locale implies.
        mail::MailMessage widened = mail::Clone(message);
        mail::WidenEightBitText(widened, mail::EightBitCodePage(widened.properties, 0));
        AddLines(widened, lines);
    } else {
        AddLines(message, lines);
    }
    out = lines.Card();
    errorText.clear();
    return true;
}

bool WriteVCardFile(const mail::MailMessage& message, const std::wstring& path, std::wstring& errorText) {
    std::string text;
    if (!WriteVCard(message, text, errorText)) return false;
    return mail::WriteNewFile(path, text, errorText);
}

}  // namespace contact
