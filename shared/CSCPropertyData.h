// One MAPI property value as the parser library reads it out of a store: its id and type, its
// bytes (or the path of the ".Bin" work file that holds a value too large to keep in memory),
// and the readings of those bytes as text, number and date.
//
// The buffer always ends in three zero bytes beyond the value's length, so that an 8-bit or a
// UTF-16 reading of a full buffer stops inside it. The readers here do not rely on that: every
// reading is bounded by the length, and bytes past it count as zero.
//
// Records of this kind are shared by the parser library and the main program; the field order,
// reserved field included, is part of that contract and must not change. The main program adds
// its own accessors to this class in its own sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "shared/PropertyIds.h"

class CSCPropertyData {
public:
    // MAPI property types and ids that the record model reads.
    static constexpr std::uint32_t kTypeLong = proptype::kLong;
    static constexpr std::uint32_t kTypeString8 = 0x001E;  // PT_STRING8
    static constexpr std::uint32_t kTypeUnicode = proptype::kUnicode;
    static constexpr std::uint32_t kIdSubject = propid::kSubject;
    // Zero bytes kept behind every value in its buffer.
    static constexpr std::uint32_t kTerminatorBytes = 3;
    // At most this much of a ".Bin" file is read back (the text of a larger value is cut there).
    static constexpr std::uint32_t kMaxSpillFileBytes = 64u << 20;
    // Value of the reserved flag for a value that refers to a subnode: its 4 bytes are the id of
    // the subnode that holds the data (attachment data left in the store), not the data itself.
    static constexpr std::uint8_t kSubnodeReference = 1;

    CSCPropertyData() = default;
    ~CSCPropertyData() = default;
    CSCPropertyData(const CSCPropertyData&) = delete;
    CSCPropertyData& operator=(const CSCPropertyData&) = delete;

    // Replaces the bytes with a copy of length bytes (no buffer for length 0 or null bytes).
    void SetData(const std::uint8_t* bytes, std::uint32_t length);
    // Replaces the bytes with the text's UTF-16LE code units; length = code units x 2.
    void SetString(const std::wstring& text);
    // Replaces the bytes with the 4 bytes of the value, most significant byte first.
    void SetLong(std::int32_t value);

    // The value's bytes (empty without a buffer).
    std::span<const std::uint8_t> Bytes() const;

    // The spill file's contents (at most kMaxSpillFileBytes) in a new buffer followed by three
    // zero bytes, with their number in length; null (length 0) when the value has no spill-file
    // path or the file can't be opened.
    std::unique_ptr<std::uint8_t[]> ReadSpillFile(std::uint32_t& length) const;

    // Text of size bytes that may be UTF-16LE or 8-bit text in the code page (0: the ANSI code
    // page); the choice rests on length relations and text tests. Reads only the size bytes.
    static std::wstring DecodeString(const std::uint8_t* bytes, std::size_t size, int codePage = 0);
    // Text of the bytes of a value declared 8-bit (PT_STRING8): the 8-bit text in the code page
    // when no zero byte comes before its trailing zeros and the bytes read cleanly (every byte
    // defined, no control character but tab, CR and LF); otherwise DecodeString's choice, which
    // keeps a UTF-16 value declared 8-bit readable.
    static std::wstring DecodeEightBitString(const std::uint8_t* bytes, std::size_t size, int codePage);
    // True when, ignoring white space, letters a-z and digits outweigh other characters and no
    // character lies below 19 or above 254 (case ignored).
    static bool IsMostlyText(const std::wstring& text);
    // True when, ignoring white space, the text holds only letters a-z, digits and the 32 ASCII
    // punctuation characters (case ignored).
    static bool IsPrintableText(const std::wstring& text);

    // The value as text: string values are decoded (a spilled one read back from its file), a
    // PT_STRING8 one by DecodeEightBitString in the code page (0: the ANSI code page), the
    // subject's prefix marker is left out; other types are decoded from their bytes.
    std::wstring GetString(int codePage = 0) const;
    // The bytes as a little-endian number: fewer than 8 fill the low end; more than 8: the last 8.
    std::int64_t GetLongLong() const;
    // The bytes as a FILETIME (see the rules by length in the source). True when it converts to
    // a local time after the year 1900; the FILETIME is returned either way.
    bool GetFileTime(std::uint64_t& fileTime) const;
    // The local date of GetFileTime; false (date untouched) when GetFileTime is false. The date
    // is marked invalid when the local time does not make a date of the years 100 to 9999.
    bool GetDateTime(platform::DateTime& date) const;

    // Main program's accessors (defined in app/model/RecordAccess.cpp).
    // The tag id << 16 | type.
    std::uint32_t GetPropTag() const;
    // Frees the bytes (length 0); Clear also sets id and type to 0.
    void FreeData();
    void Clear();
    // The first byte; 0 without bytes.
    std::uint8_t GetFirstByte() const;
    // Bytes of the subject-prefix marker at the start of a subject's value: a 0x0001 code unit
    // and the length unit behind it (UTF-16), or a 0x01 byte and the length byte (8-bit).
    static std::size_t SubjectPrefixLength(std::span<const std::uint8_t> bytes, std::uint32_t type);
    // Adds the number of bytes of the subject-prefix marker at the start of the value to counter.
    void CountLeadingControlBytes(int& counter) const;
    // Any of the first n bytes below 8.
    static bool HasControlBytes(const std::uint8_t* bytes, std::size_t n);
    // The statistical UTF-16 test run with every test, true when it succeeds with flags set.
    static bool IsTextUnicodeData(const std::uint8_t* bytes, std::size_t size);
    // The bytes as a little-endian 32-bit number (1-3 bytes fill the low end, more than 4: the
    // last 4); a PT_SHORT value keeps its sign.
    std::int32_t GetLong() const;
    // "PT_LONG" and its kind for the type code; empty for an unknown code.
    std::wstring GetTypeName() const;
    static std::wstring TypeName(std::uint32_t type);
    // The texts of a multi-valued string value appended to list and joined with ",", 8-bit
    // texts read in the code page; returns the number of offsets read (0 when the value is not one).
    int GetMultiStrings(std::vector<std::wstring>& list, std::wstring& joined, int codePage = 0) const;
    // Every non-zero byte as the character with that code.
    std::wstring GetBinaryText() const;
    // The hex text of the bytes (each behind a blank; numbers most significant byte first);
    // displayText becomes or gains the value's display text, 8-bit texts read in the code page.
    std::wstring FormatValue(std::wstring& displayText, int codePage = 0) const;
    // The date as "%a %m/%d/%Y %I:%M %p" in local time; empty for no date or a year up to 1900.
    std::wstring GetDateText() const;

    std::uint32_t m_propertyId = 0;          // high 16 bits of the tag; 0x8000+ for named values
    std::uint32_t m_propertyType = 0;        // low 16 bits of the tag
    std::wstring m_spillFilePath;            // ".Bin" file holding the bytes of a spilled value
    std::unique_ptr<std::uint8_t[]> m_data;  // length + 3 bytes, the last three zero; null for 0
    std::uint32_t m_length = 0;              // value bytes in m_data; 0 for a spilled value
    std::uint8_t m_reserved = 0;             // 0, or kSubnodeReference
};
