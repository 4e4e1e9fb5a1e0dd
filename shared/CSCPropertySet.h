// The properties of one message, recipient or attachment (also the message row of a listing):
// the tagged values and the named values in the order they were added, lookups by id, and the
// texts worked out from several properties (message date, attachment file name).
//
// Shared by the parser library and the main program; the field order, reserved fields
// included, is part of that contract. The main program adds its own accessors to this class in
// its own sources.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shared/CSCNamedPropertyData.h"
#include "shared/CSCPropertyData.h"
#include "shared/PropertyIds.h"

// Lists own their elements.
using CSCPropertyDataList = std::vector<std::unique_ptr<CSCPropertyData>>;
using CSCNamedPropertyDataList = std::vector<std::unique_ptr<CSCNamedPropertyData>>;

class CSCPropertySet {
public:
    static constexpr std::uint32_t kIdRecipientType = propid::kRecipientType;
    static constexpr std::uint32_t kFirstNamedId = propid::kFirstNamed;  // ids from here on are named values

    CSCPropertySet() = default;
    ~CSCPropertySet();
    CSCPropertySet(const CSCPropertySet&) = delete;
    CSCPropertySet& operator=(const CSCPropertySet&) = delete;

    // Adds a copy of the bytes as a value of this id and type: ids from 0x8000 as a named value
    // (numeric name 0, the given texts), other ids as a tagged value. Type 0 adds nothing. An id
    // already present is added again behind the first.
    void AddProperty(std::uint16_t id, std::uint16_t type, std::uint32_t length, const std::uint8_t* bytes,
                     const std::wstring& guidText, const std::wstring& nameText);
    // The same for a value kept in a ".Bin" file: no bytes, length 0, the file's path.
    void AddSpilledProperty(std::uint16_t id, std::uint16_t type, const std::wstring& path,
                            const std::wstring& guidText, const std::wstring& nameText);
    // Replaces the bytes of the value with this id by the text (PT_UNICODE), or adds such a value.
    void SetStringProperty(std::uint32_t id, const std::wstring& text);
    // The same for PR_RECIPIENT_TYPE as PT_LONG, stored most significant byte first.
    void SetRecipientType(std::int32_t value);

    // Ids above 0x7FFF: the value of the first named entry whose numeric name is the id (so
    // nothing before the names are mapped); other ids: the first tagged value with the id.
    CSCPropertyData* FindProperty(std::uint32_t id) const;
    // The found value's text, 8-bit texts read in the set's code page; empty when there is none.
    std::wstring GetString(std::uint32_t id) const;
    // The code page the set's 8-bit texts are read in (0: the ANSI code page).
    int CodePage() const;
    // The code page its own values name for 8-bit texts (message code page, locale, internet
    // code page: see platform::NamedEightBitCodePage); none when they name none.
    std::optional<int> NamedEightBitCodePage() const;
    // The found value's bytes as a little-endian 32-bit number: fewer than 4 fill the low end;
    // more than 4: the last 4; 0 without a value or bytes.
    std::int32_t GetLong(std::uint32_t id) const;
    // The first present of delivery, submit, creation and modification time, formatted (empty
    // format: "%a %m/%d/%Y %I:%M %p"); without a usable date "Unknown Date" for fallback flag 1,
    // else empty.
    std::wstring GetMessageDateText(const std::wstring& format, int fallbackFlag) const;
    // The attachment's file name from its display or file name and extension properties.
    std::wstring GetAttachmentFileName() const;

    // Deletes every tagged value; the list stays.
    void ClearTagList();
    // Deletes every value and entry and both lists (null afterwards) and the spare value.
    void Clear();

    // Main program's accessors (defined in app/model/RecordAccess.cpp).
    bool IsRecovered() const;
    CSCPropertyDataList* GetTagList() const;
    CSCNamedPropertyDataList* GetNamedList() const;
    // PR_ATTACH_SIZE.
    std::int32_t GetAttachSize() const;
    // The first present of delivery, submit, creation and modification time; false when none.
    bool GetMessageDate(platform::DateTime& date) const;
    // Deletes every entry of the named list; the list stays.
    void ClearNamedList();

    std::uint64_t m_dataBlockId = 0;                        // message's property context block
    std::uint32_t m_nodeId = 0;                             // message's node id
    std::uint64_t m_subnodeBlockId = 0;                     // message's subnode tree block
    std::uint64_t m_codePage = 0;                           // of its 8-bit texts; 0: none named
    CSCPropertyDataList m_embeddedList;                     // nothing is put in it
    std::unique_ptr<CSCPropertyDataList> m_tagList;         // ids up to 0x7FFF; null until the first
    std::unique_ptr<CSCNamedPropertyDataList> m_namedList;  // ids from 0x8000; null until the first
    std::unique_ptr<CSCPropertyData> m_spareValue;          // always null
    bool m_recovered = false;                               // listed through the deep scan
};
