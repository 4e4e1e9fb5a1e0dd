/*
 * Translates preview URLs into files of one folder and back. GetFile has FileNameOf reduce the URL
 * to a bare file name, joins that to the folder given earlier through SetFolder, and returns the
 * opened stream with a content type chosen from the name. UrlOf goes the other way, so both must
 * keep to the same prefix and percent-encoding.
 */
#include "app/browse/preview/PreviewFileHandler.h"

#include <wx/filefn.h>
#include <wx/filesys.h>
#include <wx/wfstream.h>

#include <memory>

#include "app/model/MhtUnpacker.h"
#include "app/model/PreviewReferences.h"
#include "platform/Paths.h"
#include "platform/Text.h"

bool CPreviewFileHandler::FileNameOf(const wxString& uri, std::wstring& name) {
    const std::string url = uri.utf8_string();
    const std::string prefix = kFolderUrl;
    if (url.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string encoded = url.substr(prefix.size(), url.find_first_of("?#") - prefix.size());
    std::string decoded;
    if (!PercentDecoded(encoded, decoded)) return false;
    // Tested after decoding, so an encoded slash counts too; the length 3 brings the NUL into the
    // set.
    if (decoded.empty() || decoded.find_first_of(std::string("/\\\0", 3)) != std::string::npos ||
        decoded.find("..") != std::string::npos)
        return false;
    name = platform::WideFromUtf8(decoded);
    return true;
}

wxString CPreviewFileHandler::UrlOf(const std::wstring& fileName) {
    return wxString::FromUTF8(kFolderUrl + PercentEncoded(platform::Utf8FromWide(fileName)));
}

wxFSFile* CPreviewFileHandler::GetFile(const wxString& uri) {
    std::wstring name;
    if (m_folder.empty() || !FileNameOf(uri, name)) return nullptr;
    const wxString path = platform::JoinPath(m_folder, name);
    if (!wxFileExists(path)) return nullptr;  // a plain file only, no folder
    auto stream = std::make_unique<wxFileInputStream>(path);
    if (!stream->IsOk()) return nullptr;
    m_served.push_back(name);
    // The wxFSFile takes over the stream, and the caller owns the wxFSFile.
    return new wxFSFile(stream.release(), uri, PreviewContentTypeOf(name), wxEmptyString, wxDateTime::Now());
}
