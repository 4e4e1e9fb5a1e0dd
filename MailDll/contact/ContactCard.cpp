/*
 * Turns a contact item into the property lines of a vCard. AddContactLines calls one helper per
 * group of fields, and each reads the message's property bag, brings the values into vCard form
 * and appends to the same VCardLines, so the order of the calls is the order of the lines. Helpers
 * share nothing else: lists that catch duplicates live within a single call. Values that are
 * absent or unusable mostly lead to a fallback or to no line, not to an error.
 */
#include "MailDll/contact/ContactCard.h"

#include <algorithm>
#include <vector>

#include "MailDll/contact/CardValues.h"
#include "MailDll/message/MessageFacts.h"
#include "platform/ByteReader.h"
#include "platform/Text.h"

namespace contact {

namespace {

namespace pid = mail::pid;

// Tagged properties of contacts.
constexpr std::uint16_t kGeneration = 0x3A05;
constexpr std::uint16_t kGivenName = 0x3A06;
constexpr std::uint16_t kSurname = 0x3A11;
constexpr std::uint16_t kDepartmentName = 0x3A18;
constexpr std::uint16_t kWeddingAnniversary = 0x3A41;
constexpr std::uint16_t kMiddleName = 0x3A44;
constexpr std::uint16_t kDisplayNamePrefix = 0x3A45;
constexpr std::uint16_t kProfession = 0x3A46;
constexpr std::uint16_t kGender = 0x3A4D;
constexpr std::uint16_t kNickname = 0x3A4F;
constexpr std::uint16_t kPersonalHomePage = 0x3A50;
// Sits on an attachment, not on the contact itself; AddPhoto looks for it there.
constexpr std::uint16_t kAttachmentContactPhoto = 0x7FFF;

// Named properties of the address property set.
constexpr std::uint32_t kHomeAddressLabel = 0x801A;
constexpr std::uint32_t kWorkAddressLabel = 0x801B;
constexpr std::uint32_t kOtherAddressLabel = 0x801C;
constexpr std::uint32_t kInstantMessagingAddress = 0x8062;
constexpr std::uint32_t kBirthdayLocal = 0x80DE;
constexpr std::uint32_t kWeddingAnniversaryLocal = 0x80DF;
// The three e-mail addresses: their type, address and original display name, 0x10 apart.
constexpr std::uint32_t kEmail1AddressType = 0x8082;
constexpr std::uint32_t kEmail1Address = 0x8083;
constexpr std::uint32_t kEmail1OriginalDisplayName = 0x8084;
constexpr std::uint32_t kEmailStride = 0x10;

// Photos larger than this are left out rather than made into a card of many megabytes.
constexpr std::size_t kMaxPhotoBytes = 16u << 20;

// A property number has a meaning only within its property set, so lookups by number go through
// here to be tied to the address set.
std::wstring AddressText(const mail::PropertyBag& properties, std::uint32_t number) {
    return mail::NamedText(properties, mail::kPsetidAddress, number);
}

// Tests a trimmed copy; callers go on to pass the text itself, untrimmed.
bool IsBlank(const std::wstring& text) { return platform::Trim(text).empty(); }

// FN is added even when no name was found, as a vCard must have one. Add gets its value in final
// form, which is why the name is escaped here first.
void AddNames(const mail::PropertyBag& properties, VCardLines& lines) {
    lines.Add("FN", {}, EscapeText(platform::Trim(ContactDisplayName(properties))));
    // The position gives each part its meaning: surname, given name, middle name, prefix, suffix.
    // Missing parts therefore stay in the list as empty text.
    lines.AddStructured(
        "N", {properties.GetText(kSurname), properties.GetText(kGivenName), properties.GetText(kMiddleName),
              properties.GetText(kDisplayNamePrefix), properties.GetText(kGeneration)});
    lines.AddText("NICKNAME", properties.GetText(kNickname));
    // The organisation and, where there is one, its unit.
    const std::wstring department = properties.GetText(kDepartmentName);
    // The company goes in even when empty, so that the unit stays second: a contact with just the
    // department "Sales" gives {"", "Sales"}. A blank department is left off instead of adding an
    // empty part at the end.
    std::vector<std::wstring> organisation = {properties.GetText(pid::kCompanyName)};
    if (!IsBlank(department)) organisation.push_back(department);
    lines.AddStructured("ORG", organisation);
    lines.AddText("TITLE", properties.GetText(pid::kTitle));
    lines.AddText("ROLE", properties.GetText(kProfession));
}

// The SMTP address of one of the three e-mail addresses: the address itself when its type is
// SMTP (or not given), else the original display name when that holds an address (an Exchange
// address keeps its SMTP form there); empty when there is none.
std::wstring EmailAddress(const mail::PropertyBag& properties, std::uint32_t offset) {
    const std::wstring type = platform::Trim(AddressText(properties, kEmail1AddressType + offset));
    const std::wstring address = platform::Trim(AddressText(properties, kEmail1Address + offset));
    if ((type.empty() || platform::EqualsNoCase(type, L"SMTP")) && LooksLikeAddress(address)) return address;
    const std::wstring original =
        platform::Trim(AddressText(properties, kEmail1OriginalDisplayName + offset));
    return LooksLikeAddress(original) ? original : std::wstring();
}

// Writes up to three addresses in slot order. One that repeats an earlier address but for case is
// skipped, so the first spelling stays.
void AddEmails(const mail::PropertyBag& properties, VCardLines& lines) {
    std::vector<std::wstring> written;
    for (std::uint32_t i = 0; i < 3; ++i) {
        // The offset moves all three property numbers together: for i = 2 it is 0x20, and the
        // address is read from 0x80A3.
        const std::wstring address = EmailAddress(properties, i * kEmailStride);
        if (address.empty() || std::any_of(written.begin(), written.end(), [&](const std::wstring& other) {
                return platform::EqualsNoCase(other, address);
            }))
            continue;
        lines.AddText("EMAIL", address);
        written.push_back(address);
    }
}

// One row of the table in AddPhones: the property that holds the number, the TYPE values for its
// line, and whether the line is marked as preferred.
struct PhoneField {
    std::uint16_t id;
    std::vector<std::wstring> types;
    bool preferred;
};

// A telephone number: a tel: URI when the number is a clean global one, else the text as the
// contact keeps it.
void AddPhone(const std::wstring& number, const PhoneField& field, VCardLines& lines) {
    Parameters parameters = {{"TYPE", field.types}};
    // PREF runs from 1 to 100 in a vCard, with 1 the most preferred.
    if (field.preferred) parameters.push_back({"PREF", {L"1"}});
    const std::string uri = TelUri(number);
    // "+1 (555) 010-0199" becomes "tel:+1-(555)-010-0199", while "555 0100" has no plus sign,
    // gives an empty URI and is written as text. VALUE tells a reader which of the two forms
    // follows.
    if (!uri.empty()) {
        parameters.push_back({"VALUE", {L"uri"}});
        lines.Add("TEL", parameters, uri);
    } else {
        parameters.push_back({"VALUE", {L"text"}});
        lines.AddText("TEL", number, parameters);
    }
}

void AddPhones(const mail::PropertyBag& properties, VCardLines& lines) {
    // Built once, on the first call. The order of the rows is the order of the TEL lines. A number
    // kept under two properties is written twice, as each line has its own types.
    static const std::vector<PhoneField> kFields = {
        {0x3A08, {L"work", L"voice"}, false},         // business
        {0x3A1B, {L"work", L"voice"}, false},         // business 2
        {0x3A09, {L"home", L"voice"}, false},         // home
        {0x3A2F, {L"home", L"voice"}, false},         // home 2
        {0x3A1C, {L"cell", L"voice"}, false},         // mobile
        {0x3A24, {L"work", L"fax"}, false},           // business fax
        {0x3A25, {L"home", L"fax"}, false},           // home fax
        {0x3A21, {L"pager"}, false},                  // pager
        {0x3A1E, {L"voice", L"x-car"}, false},        // car
        {0x3A2E, {L"voice", L"x-assistant"}, false},  // assistant
        {0x3A1F, {L"voice"}, false},                  // other
        {0x3A1A, {L"voice"}, true},                   // primary
    };
    for (const PhoneField& field : kFields) {
        const std::wstring number = properties.GetText(field.id);
        if (!IsBlank(number)) AddPhone(number, field, lines);
    }
}

// Filled by position in AddPostalAddresses. All members after the type are strings, so the
// compiler won't notice two that are swapped.
struct PostalAddress {
    const char* type;  // null for an address that is neither work nor home
    std::wstring label;
    std::wstring postOfficeBox, street, city, state, postalCode, country;
};

void AddPostalAddress(const PostalAddress& address, VCardLines& lines) {
    Parameters parameters;
    if (address.type != nullptr) parameters.push_back({"TYPE", {platform::WideFromUtf8(address.type)}});
    const std::wstring label = platform::Trim(address.label);
    if (!label.empty()) parameters.push_back({"LABEL", {label}});
    // ADR has seven parts in a fixed order. The second, the extended address, has no counterpart
    // here and is passed empty to keep the street in third place.
    lines.AddStructured("ADR",
                        {address.postOfficeBox, L"", address.street, address.city, address.state,
                         address.postalCode, address.country},
                        parameters, !label.empty());
}

void AddPostalAddresses(const mail::PropertyBag& properties, VCardLines& lines) {
    // The work address lives in named properties, the home and other ones in tagged properties;
    // the labels are named for all three.
    const auto named = [&](std::uint32_t number) { return AddressText(properties, number); };
    const auto tagged = [&](std::uint16_t id) { return properties.GetText(id); };
    AddPostalAddress({"work", named(kWorkAddressLabel), named(0x804A), named(0x8045), named(0x8046),
                      named(0x8047), named(0x8048), named(0x8049)},
                     lines);
    AddPostalAddress({"home", named(kHomeAddressLabel), tagged(0x3A5E), tagged(0x3A5D), tagged(0x3A59),
                      tagged(0x3A5C), tagged(0x3A5B), tagged(0x3A5A)},
                     lines);
    AddPostalAddress({nullptr, named(kOtherAddressLabel), tagged(0x3A64), tagged(0x3A63), tagged(0x3A5F),
                      tagged(0x3A62), tagged(0x3A61), tagged(0x3A60)},
                     lines);
}

void AddWebAndMessaging(const mail::PropertyBag& properties, VCardLines& lines) {
    std::vector<std::string> written;
    const auto addUrl = [&](const std::wstring& text, const wchar_t* type) {
        const std::string uri = WebUri(text);
        if (uri.empty() || std::find(written.begin(), written.end(), uri) != written.end()) return;
        lines.Add("URL", {{"TYPE", {type}}}, uri);
        written.push_back(uri);
    };
    addUrl(properties.GetText(pid::kBusinessHomePage), L"work");
    addUrl(AddressText(properties, mail::lid::kWebPage), L"work");
    addUrl(properties.GetText(kPersonalHomePage), L"home");
    // A bare screen name such as "ann77" has neither a scheme nor the form of an address, so it
    // gives no IMPP line.
    const std::string messaging = MessagingUri(AddressText(properties, kInstantMessagingAddress));
    if (!messaging.empty()) lines.Add("IMPP", {}, messaging);
}

// A date of the contact: the one kept as local midnight without conversion where the contact
// has it, else the one kept as a UTC time, taken to the nearest midnight (a local midnight
// turned into UTC lies within half a day of it).
std::string ContactDate(const mail::PropertyBag& properties, std::uint32_t localNumber, std::uint16_t utcId) {
    if (const auto local = mail::NamedFileTime(properties, mail::kPsetidAddress, localNumber)) {
        const std::string date = DateText(*local);
        // A local value that stands for "no date" gives empty text and must not hide a usable UTC
        // value, so the search goes on.
        if (!date.empty()) return date;
    }
    const auto utc = mail::FileTime(properties, utcId);
    // Midnight of 5 May at UTC+2 is kept as 4 May 22:00 and goes forward to 5 May; at UTC-5 it is
    // kept as 5 May 05:00 and goes back to 5 May. Without the rounding the first would come out a
    // day early.
    return utc ? DateText(NearestMidnight(*utc)) : std::string();
}

void AddDatesAndGender(const mail::PropertyBag& properties, VCardLines& lines) {
    const std::string birthday = ContactDate(properties, kBirthdayLocal, pid::kBirthday);
    if (!birthday.empty()) lines.Add("BDAY", {}, birthday);
    const std::string anniversary = ContactDate(properties, kWeddingAnniversaryLocal, kWeddingAnniversary);
    if (!anniversary.empty()) lines.Add("ANNIVERSARY", {}, anniversary);
    const mail::MailProperty* gender = properties.Find(kGender);
    if (gender == nullptr || (gender->type != mail::ptype::kShort && gender->type != mail::ptype::kLong))
        return;
    // The type was checked above, so the value is a number of two or four bytes. Values other than
    // 1 and 2 write no line.
    const std::uint16_t value = ByteReader(gender->value).U16(0);
    if (value == 1) lines.Add("GENDER", {}, "F");
    if (value == 2) lines.Add("GENDER", {}, "M");
}

// The categories: the multi-valued "Keywords" of the public strings.
void AddCategories(const mail::PropertyBag& properties, VCardLines& lines) {
    constexpr std::size_t kMaxCategories = 1000;
    for (const mail::MailProperty& property : properties.All()) {
        // The name alone isn't enough: a "Keywords" property in another set is passed over.
        if (!property.named || !property.named->isString || property.named->name != L"Keywords" ||
            property.named->propertySet != mail::kPsPublicStrings)
            continue;
        const bool unicode = property.type == (mail::ptype::kUnicode | mail::ptype::kMultiple);
        const bool eightBit = property.type == (mail::ptype::kString8 | mail::ptype::kMultiple);
        // A match of another type ends the search, and the card gets no categories.
        if (!unicode && !eightBit) return;
        std::vector<std::wstring> categories;
        // Values past the first 1000 are dropped, which bounds the line's length in entries.
        for (std::size_t i = 0; i < property.values.size() && i < kMaxCategories; ++i) {
            categories.push_back(unicode ? platform::WideFromUtf16Le(property.values[i])
                                         : platform::WideFromAnsi(property.values[i]));
        }
        lines.AddTextList("CATEGORIES", categories);
        return;
    }
}

// The media type of a photo: its attachment's MIME type when it names an image, else the one
// its file name's extension stands for, else JPEG (which contact photos are saved as).
std::string PhotoMediaType(const mail::MailAttachment& attachment) {
    const std::wstring tag =
        platform::ToLower(platform::Trim(attachment.properties.GetText(pid::kAttachMimeTag)));
    const auto isSubtypeCharacter = [](wchar_t c) {
        return (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'-' || c == L'+' || c == L'.';
    };
    // The tag goes into the data: URI as it is, so its subtype may hold only plain characters. In
    // "image/png;x=1" the semicolon would start a parameter there, so that tag is passed over and
    // the file name decides. A bare "image/" is exactly 6 characters and fails the size test.
    if (tag.size() > 6 && tag.starts_with(L"image/") &&
        std::all_of(tag.begin() + 6, tag.end(), isSubtypeCharacter))
        return platform::Utf8FromWide(tag);
    std::wstring name = attachment.fileName;
    if (name.empty()) name = attachment.properties.GetText(pid::kAttachLongFileName);
    if (name.empty()) name = attachment.properties.GetText(pid::kAttachFileName);
    // Lower case makes ".PNG" match the endings below.
    name = platform::ToLower(name);
    if (name.ends_with(L".png")) return "image/png";
    if (name.ends_with(L".gif")) return "image/gif";
    if (name.ends_with(L".bmp")) return "image/bmp";
    if (name.ends_with(L".tif") || name.ends_with(L".tiff")) return "image/tiff";
    return "image/jpeg";
}

// Writes at most one photo: the first attachment that is flagged and has usable data. A flagged
// one that is empty or too large is skipped, and a later one can still be taken.
void AddPhoto(const mail::MailMessage& message, VCardLines& lines) {
    for (const mail::MailAttachment& attachment : message.attachments) {
        const mail::MailProperty* flag =
            attachment.properties.Find(kAttachmentContactPhoto, mail::ptype::kBoolean);
        if (flag == nullptr || flag->value.empty() || flag->value[0] == 0) continue;
        const mail::MailProperty* data = attachment.properties.Find(pid::kAttachData, mail::ptype::kBinary);
        // The limit is on the raw bytes. Base64 adds a third, so a photo at the limit takes about
        // 22.4 million characters in the card.
        if (data == nullptr || data->value.empty() || data->value.size() > kMaxPhotoBytes) continue;
        lines.Add("PHOTO", {}, DataUri(PhotoMediaType(attachment), data->value));
        return;
    }
}

}  // namespace

// Tries the display name, the file-under text, the given name and surname, then the subject. Each
// is trimmed before it is tested, so one made of spaces counts as missing. The result is empty
// when all of them are.
std::wstring ContactDisplayName(const mail::PropertyBag& properties) {
    std::wstring name = platform::Trim(properties.GetText(pid::kDisplayName));
    if (name.empty()) name = platform::Trim(AddressText(properties, mail::lid::kFileUnder));
    if (name.empty()) {
        const std::wstring given = platform::Trim(properties.GetText(kGivenName));
        const std::wstring surname = platform::Trim(properties.GetText(kSurname));
        // The space is put in only between two names: "Ann" and "Lee" give "Ann Lee", a lone "Lee"
        // stays "Lee".
        name = given.empty() || surname.empty() ? given + surname : given + L" " + surname;
    }
    if (name.empty()) name = platform::Trim(properties.GetText(pid::kSubject));
    return name;
}

// Adds the contact's own lines only; BEGIN, VERSION and END are not among them.
void AddContactLines(const mail::MailMessage& message, VCardLines& lines) {
    const mail::PropertyBag& properties = message.properties;
    AddNames(properties, lines);
    AddEmails(properties, lines);
    AddPhones(properties, lines);
    AddPostalAddresses(properties, lines);
    AddWebAndMessaging(properties, lines);
    AddDatesAndGender(properties, lines);
    AddCategories(properties, lines);
    AddPhoto(message, lines);
    lines.AddText("NOTE", properties.GetText(pid::kBody));
}

}  // namespace contact
