// The property ids and value types the code reads by number, each defined once. Ids are the
// 16-bit property ids (the upper half of a property tag); types are the low half.
#pragma once

#include <cstdint>

namespace propid {

inline constexpr std::uint32_t kMessageClass = 0x001A;             // PR_MESSAGE_CLASS
inline constexpr std::uint32_t kSubject = 0x0037;                  // PR_SUBJECT
inline constexpr std::uint32_t kClientSubmitTime = 0x0039;         // PR_CLIENT_SUBMIT_TIME
inline constexpr std::uint32_t kSubjectPrefix = 0x003D;            // PR_SUBJECT_PREFIX
inline constexpr std::uint32_t kSentRepresentingName = 0x0042;     // PR_SENT_REPRESENTING_NAME
inline constexpr std::uint32_t kTransportMessageHeaders = 0x007D;  // PR_TRANSPORT_MESSAGE_HEADERS
inline constexpr std::uint32_t kRecipientType = 0x0C15;            // PR_RECIPIENT_TYPE
inline constexpr std::uint32_t kSenderName = 0x0C1A;               // PR_SENDER_NAME
inline constexpr std::uint32_t kSenderEmailAddress = 0x0C1F;       // PR_SENDER_EMAIL_ADDRESS
inline constexpr std::uint32_t kMessageDeliveryTime = 0x0E06;      // PR_MESSAGE_DELIVERY_TIME
inline constexpr std::uint32_t kAttachSize = 0x0E20;               // PR_ATTACH_SIZE
inline constexpr std::uint32_t kBody = 0x1000;                     // PR_BODY
inline constexpr std::uint32_t kDisplayName = 0x3001;              // PR_DISPLAY_NAME
inline constexpr std::uint32_t kAddressType = 0x3002;              // PR_ADDRTYPE
inline constexpr std::uint32_t kEmailAddress = 0x3003;             // PR_EMAIL_ADDRESS
inline constexpr std::uint32_t kCreationTime = 0x3007;             // PR_CREATION_TIME
inline constexpr std::uint32_t kLastModificationTime = 0x3008;     // PR_LAST_MODIFICATION_TIME
inline constexpr std::uint32_t kContentCount = 0x3602;             // PR_CONTENT_COUNT
inline constexpr std::uint32_t kContainerClass = 0x3613;           // PR_CONTAINER_CLASS
inline constexpr std::uint32_t kAttachData = 0x3701;               // PR_ATTACH_DATA_BIN, or _OBJ as an object
inline constexpr std::uint32_t kAttachExtension = 0x3703;          // PR_ATTACH_EXTENSION
inline constexpr std::uint32_t kAttachFileName = 0x3704;           // PR_ATTACH_FILENAME
inline constexpr std::uint32_t kAttachMethod = 0x3705;             // PR_ATTACH_METHOD
inline constexpr std::uint32_t kAttachLongFileName = 0x3707;       // PR_ATTACH_LONG_FILENAME
inline constexpr std::uint32_t kAttachMimeTag = 0x370E;            // PR_ATTACH_MIME_TAG
inline constexpr std::uint32_t kSmtpAddress = 0x39FE;              // PR_SMTP_ADDRESS
inline constexpr std::uint32_t kTransmittableDisplayName = 0x3A20;  // PR_TRANSMITABLE_DISPLAY_NAME
inline constexpr std::uint32_t kInternetCodePage = 0x3FDE;          // PR_INTERNET_CPID
inline constexpr std::uint32_t kMessageLocaleId = 0x3FF1;           // PR_MESSAGE_LOCALE_ID
inline constexpr std::uint32_t kMessageCodePage = 0x3FFD;           // PR_MESSAGE_CODEPAGE
inline constexpr std::uint32_t kRecipientEntryId = 0x5FF7;          // PR_RECIPIENT_ENTRYID
// Ids from here on name named properties through the store's name-to-id map.
inline constexpr std::uint32_t kFirstNamed = 0x8000;

}  // namespace propid

namespace proptype {

inline constexpr std::uint32_t kShort = 0x0002;    // PT_SHORT
inline constexpr std::uint32_t kLong = 0x0003;     // PT_LONG
inline constexpr std::uint32_t kObject = 0x000D;   // PT_OBJECT
inline constexpr std::uint32_t kUnicode = 0x001F;  // PT_UNICODE
inline constexpr std::uint32_t kSystime = 0x0040;  // PT_SYSTIME

}  // namespace proptype

namespace attachmethod {

inline constexpr std::int32_t kEmbeddedMessage = 5;  // ATTACH_EMBEDDED_MSG

}  // namespace attachmethod
