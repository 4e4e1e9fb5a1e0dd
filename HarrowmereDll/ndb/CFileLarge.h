// The store file: read-only, opened without sharing, with 64-bit positions. Every read names its
// absolute offset and zeroes the caller's buffer first, so a short read leaves zeros and no read
// relies on a position left by an earlier one (nested calls during a listing depend on this).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Files.h"

// The system's message text for an error code, "Unknown Error" when it has none.
std::wstring FormatSystemError(int code);

class CFileLarge {
public:
    CFileLarge() = default;
    virtual ~CFileLarge();
    CFileLarge(const CFileLarge&) = delete;
    CFileLarge& operator=(const CFileLarge&) = delete;

    // Opens an existing file for reading without sharing; on failure keeps the system's text.
    bool Open(const std::wstring& path);
    // Clears the error text; when the file is not open sets it and returns false.
    bool IsOpen();
    // Zeroes count bytes of the buffer and reads up to count bytes at the offset.
    std::size_t ReadAt(std::int64_t offset, void* buffer, std::size_t count) const;
    // The cached size; read again when it is 0 and the file is open.
    std::int64_t GetLength();
    void Close();
    const std::wstring& GetErrorText() const { return m_errorText; }

private:
    platform::ReadOnlyFile m_handle;  // closed when not open
    std::wstring m_errorText;         // the system's text for the last failure
    std::int64_t m_size = 0;          // file length; 0 until read, -1 when it could not be read
};
