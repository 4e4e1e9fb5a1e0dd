// The "qpreview" scheme the message preview is shown through: "qpreview://preview/<name>" is the
// file <name> directly inside the current preview folder, and nothing else. The name is
// percent-decoded first; a name with a "/", a backslash or "..", an empty name, any other host,
// or a file that is not there gives no file. Everything the page asks for comes through here, so
// nothing outside the preview folder can be read by the page.
#pragma once

#include <wx/webview.h>

#include <string>
#include <vector>

class CPreviewFileHandler : public wxWebViewHandler {
public:
    static constexpr const char* kScheme = "qpreview";
    // The URL prefix of the files of the preview folder.
    static constexpr const char* kFolderUrl = "qpreview://preview/";

    CPreviewFileHandler() : wxWebViewHandler(kScheme) {}
    // The folder served; empty serves nothing.
    void SetFolder(const std::wstring& folder) { m_folder = folder; }
    // The file of the preview folder with its content type by extension; null for any URL that
    // does not name one.
    wxFSFile* GetFile(const wxString& uri) override;
    // The file name in a URL of the preview folder (without query or fragment, decoded); false for
    // any URL that is not one, or a name that is not a plain file name.
    static bool FileNameOf(const wxString& uri, std::wstring& name);
    // The URL of a file of the preview folder.
    static wxString UrlOf(const std::wstring& fileName);
    // The names served so far, in order.
    const std::vector<std::wstring>& Served() const { return m_served; }

private:
    std::wstring m_folder;
    std::vector<std::wstring> m_served;
};
