// Names of attachment files: the name given to an attachment that has none, and the test that
// lets only image attachments be saved for the preview.
#pragma once

#include <string>

// "attachment" followed by the attachment's number and the extension that its MIME type
// (PR_ATTACH_MIME_TAG, parameters after ";" ignored, case ignored) is known by; no extension for
// an unknown or empty type.
std::wstring GeneratedAttachmentName(int number, const std::wstring& mimeType);

// The extension (with its dot) of a MIME type; empty when unknown.
std::wstring ExtensionForMimeType(const std::wstring& mimeType);

// True when the text after the name's last dot (a dot at index 0 counts as none), upper-cased,
// is one of the image extensions the preview shows.
bool IsPreviewImageName(const std::wstring& fileName);
