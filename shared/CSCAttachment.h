// The attachments of a message: each with the ids of its attachment object, its properties
// and the file it was last saved to. A record whose keep-file flag is 0 owns that file as a
// temporary copy and deletes it when it is cleared.
//
// Shared by the parser library and the main program; the field order, reserved fields
// included, is part of that contract. The main program adds its own accessors to these
// classes in its own sources.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shared/CSCPropertyData.h"
#include "shared/CSCPropertySet.h"

class CSCAttachment {
public:
    // Keep-file flag 0, empty texts, ids 0, an empty property set and five empty reserved values.
    CSCAttachment();
    ~CSCAttachment();
    CSCAttachment(const CSCAttachment&) = delete;
    CSCAttachment& operator=(const CSCAttachment&) = delete;

    // With keep-file flag 0, deletes the file at the saved-file path when one is there (a failure
    // is ignored); deletes the property set and the reserved values (null afterwards).
    void Clear();

    // Main program's accessors (defined in app/model/RecordAccess.cpp).
    CSCPropertySet* GetProperties() const;
    // PR_ATTACH_METHOD (0 when absent); 5 is an embedded message.
    std::int32_t GetAttachMethod() const;
    bool IsEmbeddedMessage() const;
    std::int32_t GetSize() const;
    // The stored file name when set, else the name worked out from the properties.
    std::wstring GetFileName() const;

    std::int32_t m_keepFile = 0;         // 0: the saved file is a temporary copy; 1: it is kept
    std::wstring m_savedFilePath;        // file the attachment was last written to
    std::uint64_t m_subnodeId = 0;       // node id of the attachment's subnode in the message
    std::uint64_t m_dataBlockId = 0;     // block id of the attachment object's data
    std::uint64_t m_subnodeBlockId = 0;  // block id of the attachment object's subnode tree
    // Why the last save of the attachment's data did not write it whole (the file is not left);
    // empty when it did, or when the data was not asked for.
    std::wstring m_text1;
    std::wstring m_storedFileName;  // overrides the name worked out from the properties; empty
    std::wstring m_text3;           // empty
    std::int32_t m_reserved1 = 0;   // 0
    std::uint64_t m_reserved2 = 0;  // 0
    std::uint64_t m_reserved3 = 0;  // 0
    std::array<std::unique_ptr<CSCPropertyData>, 5> m_reservedValues;  // empty, never filled
    std::int32_t m_reserved4 = 0;                                      // 0
    std::unique_ptr<CSCPropertySet> m_properties;                      // the attachment object's properties
};

using CSCAttachmentPointerList = std::vector<std::unique_ptr<CSCAttachment>>;

class CSCAttachmentList {
public:
    // An empty list and an empty spare value.
    CSCAttachmentList();
    ~CSCAttachmentList() = default;
    CSCAttachmentList(const CSCAttachmentList&) = delete;
    CSCAttachmentList& operator=(const CSCAttachmentList&) = delete;

    // Deletes every attachment (each clearing itself, so temporary files go with it), the list
    // and the spare value (both null afterwards).
    void Clear();

    // Main program's accessors (defined in app/model/RecordAccess.cpp).
    CSCAttachmentPointerList* GetList() const;
    int GetCount() const;
    // Null for an index outside the list.
    CSCAttachment* GetAt(int index) const;

    std::int32_t m_reserved = 0;                              // 0
    std::unique_ptr<CSCAttachmentPointerList> m_attachments;  // in the order the reader added them
    std::unique_ptr<CSCPropertyData> m_spareValue;            // never filled
};
