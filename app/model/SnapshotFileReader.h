// The main program's reader of a recovery snapshot's header (".qrsnp"): it learns which store a
// snapshot belongs to before the parser library is asked to load it, and checks after a save that
// the library wrote the snapshot whole.
//
// The header as the library writes it: fifteen little-endian 32-bit words, then the store path and
// the temporary folder as UTF-16LE texts, each with its 2-byte terminator. Word 0 and word 1 are
// the byte lengths of the two texts, the low byte of word 2 is the deep flag, and the twelve words
// from word 3 on are the header size, the folder section size and the offset and length of each
// of the five recovery index copies. The file is opened read-only, and every length read from it
// is checked against the bytes the file holds and a cap before anything is allocated.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Files.h"

struct ST_SNAPSHOT_HEADER {
    std::wstring storePath;
    std::wstring tempFolder;
    std::uint8_t deep = 0;  // 1 when the store was read in advanced mode (the whole file scanned)
    // Words 3 to 14 as stored: header size, folder section size (both in bytes, 0 until the
    // library has written everything), then offset and length in bytes of each index copy.
    std::uint32_t words[12] = {};
};

class CSnapshotFileReader {
public:
    // The fixed part of the header: fifteen 32-bit words.
    static constexpr std::int64_t kFixedHeaderBytes = 60;
    // A text longer than this (in bytes, terminator included) is no real path.
    static constexpr std::uint32_t kMaxStringBytes = 2 * 32768 + 2;

    CSnapshotFileReader() = default;
    ~CSnapshotFileReader() { Close(); }
    CSnapshotFileReader(const CSnapshotFileReader&) = delete;
    CSnapshotFileReader& operator=(const CSnapshotFileReader&) = delete;

    // Opens the snapshot read-only; the result is also kept as the is-open flag.
    bool Open(const std::wstring& path);
    // Closes the file when it is open.
    void Close();
    bool IsOpen() const { return m_isOpen; }

    // Reads the header from the start of the file. False, with both texts empty, when the fixed
    // part is cut short or a text's length passes the end of the file or the cap.
    bool ReadHeader(ST_SNAPSHOT_HEADER& header);
    // Reads byteLength bytes at the current position and takes the text up to the first 2-byte
    // terminator within them. False, with the text empty and the position unchanged, when the
    // length passes the end of the file or the cap.
    bool ReadString(std::wstring& text, std::uint32_t byteLength);

    // True when the header read from this file describes a whole snapshot: the header size agrees
    // with the texts read, the folder section has a size (the library fills the sizes in last, so
    // a save that stopped early leaves it 0), and every section lies within the file.
    bool IsWholeSnapshot(const ST_SNAPSHOT_HEADER& header) const;

private:
    platform::ReadWriteFile m_file;
    bool m_isOpen = false;
    std::int64_t m_position = 0;    // where the next read starts
    std::int64_t m_size = 0;        // the file's size when it was opened
    std::int64_t m_headerEnd = -1;  // the end of the texts after a good ReadHeader
};
