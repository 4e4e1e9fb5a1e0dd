// Generated attachment names and the preview's image-extension test (see AttachmentNames.h).
#include "HarrowmereDll/messaging/AttachmentNames.h"

#include <string_view>

#include "platform/Text.h"

namespace {

// Derives a file extension from a MIME type through a fixed table, builds numbered attachment
// names with it, and tests a file name's extension against a second list. The lookups are exact
// comparisons, so the input is brought to the case of the list first: lower case for MIME types,
// upper case for image extensions. A new entry must be written in that case or it will never
// match.
struct MimeExtension {
    std::wstring_view mimeType;
    std::wstring_view extension;
};

// The common types of mail attachments.
constexpr MimeExtension kMimeExtensions[] = {
    {L"application/msword", L".doc"},
    {L"application/pdf", L".pdf"},
    {L"application/pgp-signature", L".asc"},
    {L"application/pkcs7-mime", L".p7m"},
    {L"application/pkcs7-signature", L".p7s"},
    {L"application/postscript", L".ps"},
    {L"application/rtf", L".rtf"},
    {L"application/vnd.ms-excel", L".xls"},
    {L"application/vnd.ms-outlook", L".msg"},
    {L"application/vnd.ms-powerpoint", L".ppt"},
    {L"application/vnd.openxmlformats-officedocument.presentationml.presentation", L".pptx"},
    {L"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", L".xlsx"},
    {L"application/vnd.openxmlformats-officedocument.wordprocessingml.document", L".docx"},
    {L"application/x-pkcs7-signature", L".p7s"},
    {L"application/x-zip-compressed", L".zip"},
    {L"application/xml", L".xml"},
    {L"application/zip", L".zip"},
    {L"audio/mpeg", L".mp3"},
    {L"audio/wav", L".wav"},
    {L"image/bmp", L".bmp"},
    {L"image/gif", L".gif"},
    {L"image/jpeg", L".jpg"},
    {L"image/jpg", L".jpg"},
    {L"image/pjpeg", L".jpg"},
    {L"image/png", L".png"},
    {L"image/svg+xml", L".svg"},
    {L"image/tiff", L".tif"},
    {L"image/x-icon", L".ico"},
    {L"image/x-png", L".png"},
    {L"message/rfc822", L".eml"},
    {L"text/calendar", L".ics"},
    {L"text/csv", L".csv"},
    {L"text/html", L".htm"},
    {L"text/plain", L".txt"},
    {L"text/rtf", L".rtf"},
    {L"text/vcard", L".vcf"},
    {L"text/x-vcard", L".vcf"},
    {L"text/xml", L".xml"},
    {L"video/mp4", L".mp4"},
    {L"video/mpeg", L".mpg"},
};

// Entries carry no dot, because IsPreviewImageName compares only the text after it.
constexpr std::wstring_view kPreviewImageExtensions[] = {
    L"ICO", L"ANI", L"BMP", L"CAL", L"FAX", L"GIF", L"IMG", L"JBG", L"JPE", L"JPEG", L"JPG",  L"MAC",
    L"PBM", L"PCD", L"PCX", L"PCT", L"PGM", L"PNG", L"PPM", L"PSD", L"RAS", L"TGA",  L"TIFF", L"WMF",
};

}  // namespace

std::wstring ExtensionForMimeType(const std::wstring& mimeType) {
    std::wstring_view type(mimeType);
    // "Text/HTML; charset=utf-8" is cut to "Text/HTML", lower-cased to "text/html" and found as
    // ".htm". Trimming comes after the cut, so a space before the semicolon does no harm.
    const std::size_t parameters = type.find(L';');
    if (parameters != std::wstring_view::npos) type = type.substr(0, parameters);
    const std::wstring key = platform::ToLower(platform::Trim(type));
    for (const MimeExtension& entry : kMimeExtensions) {
        if (entry.mimeType == key) return std::wstring(entry.extension);
    }
    return {};
}

std::wstring GeneratedAttachmentName(int number, const std::wstring& mimeType) {
    // Number 3 with "image/jpeg" gives "attachment3.jpg", and with an unknown type just
    // "attachment3". Names differ only as far as the caller's numbers or the extensions do.
    return L"attachment" + std::to_wstring(number) + ExtensionForMimeType(mimeType);
}

bool IsPreviewImageName(const std::wstring& fileName) {
    const std::size_t dot = fileName.rfind(L'.');
    // A name such as ".png" is all dot and extension and is refused.
    if (dot == std::wstring::npos || dot == 0) return false;
    // Only the last extension counts: "photo.jpg.txt" is tested as "TXT" and fails, while
    // "photo.Jpg" becomes "JPG" and passes.
    std::wstring extension = platform::ToUpper(std::wstring_view(fileName).substr(dot + 1));
    std::erase(extension, L'.');
    if (extension.empty()) return false;
    for (std::wstring_view image : kPreviewImageExtensions) {
        if (image == extension) return true;
    }
    return false;
}
