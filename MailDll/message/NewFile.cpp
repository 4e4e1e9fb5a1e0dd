/*
 * Creates a file, appends all the bytes in one call and hands back any failure as text for the
 * user.
 */
#include "MailDll/message/NewFile.h"

#include "platform/Files.h"
#include "platform/SystemError.h"

namespace mail {

bool WriteNewFile(const std::wstring& path, std::string_view bytes, std::wstring& errorText) {
    platform::ReadWriteFile file;
    if (!file.Open(path, platform::ReadWriteFile::Mode::CreateNew, 0666)) {
        errorText =
            L"Can not write the file \"" + path + L"\": " + platform::SystemErrorText(file.LastError());
        return false;
    }
    const bool written = file.Append(bytes.data(), bytes.size());
    file.Close();
    if (!written) {
        // Reached only when this call created the file, so an earlier file at the path is not
        // deleted.
        platform::DeleteFileAt(path);
        errorText = L"Can not write the file \"" + path + L"\".";
    }
    return written;
}

}  // namespace mail
