/*
 * Wraps the platform file handle, turning its failures into stored message text and remembering
 * the length taken at opening.
 */
#include "HarrowmereDll/ndb/CFileLarge.h"

#include <cerrno>

#include "platform/SystemError.h"

std::wstring FormatSystemError(int code) {
    std::wstring text = platform::SystemErrorText(code);
    return text.empty() ? std::wstring(L"Unknown Error") : text;
}

CFileLarge::~CFileLarge() { Close(); }

bool CFileLarge::Open(const std::wstring& path) {
    m_errorText.clear();
    if (!m_handle.Open(path)) {
        m_errorText = FormatSystemError(m_handle.LastError());
        return false;
    }
    m_size = m_handle.Size();
    return true;
}

bool CFileLarge::IsOpen() {
    m_errorText.clear();
    if (!m_handle.IsOpen()) {
        // No system call has failed at this point, so the bad-descriptor code supplies the text.
        m_errorText = FormatSystemError(EBADF);
        return false;
    }
    return true;
}

std::size_t CFileLarge::ReadAt(std::int64_t offset, void* buffer, std::size_t count) const {
    return m_handle.ReadAt(offset, buffer, count);
}

std::int64_t CFileLarge::GetLength() {
    // A length of -1 is returned as it stands; only 0 causes another query.
    if (m_size == 0 && m_handle.IsOpen()) m_size = m_handle.Size();
    return m_size;
}

void CFileLarge::Close() { m_handle.Close(); }
