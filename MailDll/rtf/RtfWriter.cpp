/*
 * Produces the RTF form of a mail message, with its header fields placed in front of the content.
 * The stored compressed body is used when it decompresses to RTF and takes the header; otherwise a
 * document is built from the message's text and given the same header. Writing to a file adds only
 * the last step to that.
 */
#include "MailDll/rtf/RtfWriter.h"

#include <algorithm>

#include "MailDll/html/HtmlMarkup.h"
#include "MailDll/html/HtmlWriter.h"
#include "MailDll/message/ItemHeader.h"
#include "MailDll/message/NewFile.h"
#include "MailDll/rtf/CompressedRtf.h"
#include "MailDll/rtf/RtfFromText.h"
#include "platform/Text.h"

namespace rtf {

namespace {

std::vector<HeaderLine> HeaderLines(const std::vector<mail::HeaderField>& fields) {
    std::vector<HeaderLine> lines;
    lines.reserve(fields.size());
    for (const mail::HeaderField& field : fields) lines.push_back({field.label, field.value});
    return lines;
}

// The text shown when the message has no usable RTF body: the text body, else the HTML body's text.
std::wstring BodyText(const mail::PropertyBag& properties) {
    std::wstring text = properties.GetText(mail::pid::kBody);
    // Trimming serves only the test: a body of nothing but white space gives way to the HTML,
    // while any other is returned with its spacing intact.
    if (!platform::Trim(text).empty()) return text;
    const auto html = html::HtmlBodyUtf8(properties);
    return html ? html::HtmlText(*html) : std::wstring();
}

}  // namespace

std::optional<std::vector<std::uint8_t>> DecompressedRtfBody(const mail::PropertyBag& properties) {
    const mail::MailProperty* stored = properties.Find(mail::pid::kRtfCompressed, mail::ptype::kBinary);
    if (stored == nullptr) return std::nullopt;
    std::vector<std::uint8_t> rtf;
    std::wstring error;
    if (!DecompressRtf(stored->value, rtf, error)) return std::nullopt;
    // Leading blanks are passed over for the check alone; the returned bytes still include them.
    const auto start = std::find_if(rtf.begin(), rtf.end(),
                                    [](std::uint8_t c) { return c != ' ' && c != '\r' && c != '\n'; });
    static constexpr std::string_view kRtfStart = "{\\rtf";
    // The length is compared first, because std::equal would otherwise read past a short buffer.
    if (static_cast<std::size_t>(rtf.end() - start) < kRtfStart.size() ||
        !std::equal(kRtfStart.begin(), kRtfStart.end(), start))
        return std::nullopt;  // what decompressed is no RTF document
    return rtf;
}

bool WriteRtf(const mail::MailMessage& message, std::string& out, std::wstring& errorText) {
    errorText.clear();
    const std::vector<mail::HeaderField> fields = mail::HeaderFields(message);
    const std::vector<HeaderLine> lines = HeaderLines(fields);
    if (const auto body = DecompressedRtfBody(message.properties)) {
        // The header can still be refused here, since PutHeaderInFront parses the start itself;
        // the text version below then takes over.
        if (auto document = PutHeaderInFront(*body, lines, html::HeaderBlockHtml(fields))) {
            out = std::move(*document);
            return true;
        }
    }
    const std::string document = RtfDocumentFromText(BodyText(message.properties));
    // This is a view of document, which has to stay alive and unchanged until the splice is done.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(document.data()),
                                              document.size());
    // The HTML header is left empty because the generated document carries no HTML mark, so it
    // would not be used.
    out = PutHeaderInFront(bytes, lines, {}).value_or(document);
    return true;
}

bool WriteRtfFile(const mail::MailMessage& message, const std::wstring& path, std::wstring& errorText) {
    std::string document;
    if (!WriteRtf(message, document, errorText)) return false;
    return mail::WriteNewFile(path, document, errorText);
}

}  // namespace rtf
