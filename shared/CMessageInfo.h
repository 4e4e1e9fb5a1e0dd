// The record of one message: its recipients, attachments and properties. The caller owns the
// record; the parser library creates the three holders when it fills the record and frees them
// when the record is released, deleting temporary attachment files with them. Releasing twice,
// or a record that was never filled, is harmless, and a released record can be filled again.
//
// Shared by the parser library and the main program; the field order, reserved fields
// included, is part of that contract. The main program adds its own accessors to this class in
// its own sources.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "shared/CSCAttachment.h"
#include "shared/CSCPropertySet.h"
#include "shared/CSCRecipient.h"

class CMessageInfo {
public:
    // Empty texts, flag 0, no holders.
    CMessageInfo() = default;
    ~CMessageInfo();
    CMessageInfo(const CMessageInfo&) = delete;
    CMessageInfo& operator=(const CMessageInfo&) = delete;

    // Release, then a new attachment list, a new empty property set and a new recipient list.
    void Reset();
    // Clears and deletes the recipient list, then the attachment list, then deletes the property
    // set; each holder is null afterwards, and the text of values not read whole is empty.
    void Release();

    // Main program's accessors (defined in app/model/RecordAccess.cpp).
    CSCAttachmentList* GetAttachments() const;
    CSCRecipientList* GetRecipients() const;
    CSCPropertySet* GetProperties() const;

    // Why a value of the message, its recipients or its attachments could not be read out of the
    // store whole (a work file that could not be written, a value larger than the store can
    // hold); empty when every value was. A message re-created from the record would lack it.
    std::wstring m_text1;
    std::int32_t m_reservedFlag = 0;                 // 0
    std::array<std::wstring, 6> m_texts2To7;         // empty
    std::unique_ptr<CSCRecipientList> m_recipients;  // null outside a fill and its release
    std::unique_ptr<CSCAttachmentList> m_attachments;
    std::unique_ptr<CSCPropertySet> m_properties;  // the message's own properties
};
