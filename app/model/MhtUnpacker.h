// Unpacks a message saved as a web archive (an MHT file: the message header, then a
// multipart/related of the HTML body and the pictures it shows) into plain files that a web view
// can show from the archive's own folder.
//
// The archive is outside input. The names of the files written are made here ("<stem>-<n><ext>"
// beside "<stem>.mht", the extension from a short list of content types, else ".bin"); no name,
// path or location from the message ever becomes a file name. The HTML page starts with a
// content security policy that lets it load nothing but the files of its folder (through the
// "qpreview" scheme the preview serves them by) and inline data.
#pragma once

#include <string>

// Writes "<stem>.html" beside the archive "<stem>.mht" and every other part of the archive that
// has a Content-ID or a Content-Location as "<stem>-<n><ext>" in the same folder, with the page's
// "cid:" and Content-Location references rewritten to those files. The page is the related
// part's "start" part, else the first text/html part, else the first text/plain part as
// preformatted text, converted from its charset to UTF-8. At most 1000 parts are written, and no
// more bytes of parts than the archive holds; a page that would grow past ten times the archive's
// size fails the unpacking. False with the error text when the archive can't be read, is
// truncated or broken, has no body, or a file can't be written.
bool UnpackMhtForPreview(const std::wstring& mhtPath, std::wstring& htmlPath, std::wstring& errorText);

// The content type a file of the preview folder is served with, by the extension that
// UnpackMhtForPreview gives it; "application/octet-stream" for any other name.
std::string PreviewContentTypeOf(const std::wstring& fileName);
