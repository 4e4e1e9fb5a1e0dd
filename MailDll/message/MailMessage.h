// A message as the mail-store library holds it: its properties, its recipients and its
// attachments, each with properties of its own; an attachment's data is its PR_ATTACH_DATA_BIN
// value, and an attached message is a message of its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "MailDll/message/PropertyBag.h"

namespace mail {

// Property ids the library reads or sets by number.
namespace pid {
inline constexpr std::uint16_t kImportance = 0x0017;
inline constexpr std::uint16_t kMessageClass = 0x001A;
inline constexpr std::uint16_t kSensitivity = 0x0036;
inline constexpr std::uint16_t kSubject = 0x0037;
inline constexpr std::uint16_t kMessageFlags = 0x0E07;
inline constexpr std::uint16_t kAttachNumber = 0x0E21;
inline constexpr std::uint16_t kBody = 0x1000;
inline constexpr std::uint16_t kRtfCompressed = 0x1009;
inline constexpr std::uint16_t kHtml = 0x1013;
inline constexpr std::uint16_t kDisplayName = 0x3001;
inline constexpr std::uint16_t kAddressType = 0x3002;
inline constexpr std::uint16_t kEmailAddress = 0x3003;
inline constexpr std::uint16_t kRowId = 0x3000;
inline constexpr std::uint16_t kStoreSupportMask = 0x340D;
inline constexpr std::uint16_t kAttachData = 0x3701;
inline constexpr std::uint16_t kAttachFileName = 0x3704;
inline constexpr std::uint16_t kAttachMethod = 0x3705;
inline constexpr std::uint16_t kAttachLongFileName = 0x3707;
inline constexpr std::uint16_t kAttachMimeTag = 0x370E;
inline constexpr std::uint16_t kRecipientType = 0x0C15;
inline constexpr std::uint16_t kClientSubmitTime = 0x0039;
inline constexpr std::uint16_t kSentRepresentingName = 0x0042;
inline constexpr std::uint16_t kSentRepresentingAddressType = 0x0064;
inline constexpr std::uint16_t kSentRepresentingEmailAddress = 0x0065;
inline constexpr std::uint16_t kTransportHeaders = 0x007D;
inline constexpr std::uint16_t kSenderName = 0x0C1A;
inline constexpr std::uint16_t kSenderAddressType = 0x0C1E;
inline constexpr std::uint16_t kSenderEmailAddress = 0x0C1F;
inline constexpr std::uint16_t kDeliveryTime = 0x0E06;
inline constexpr std::uint16_t kInternetMessageId = 0x1035;
inline constexpr std::uint16_t kReferences = 0x1039;
inline constexpr std::uint16_t kInReplyTo = 0x1042;
inline constexpr std::uint16_t kCreationTime = 0x3007;
inline constexpr std::uint16_t kLastModificationTime = 0x3008;
inline constexpr std::uint16_t kSearchKey = 0x300B;
inline constexpr std::uint16_t kCompanyName = 0x3A16;
inline constexpr std::uint16_t kTitle = 0x3A17;
inline constexpr std::uint16_t kBirthday = 0x3A42;
inline constexpr std::uint16_t kBusinessHomePage = 0x3A51;
inline constexpr std::uint16_t kAttachContentId = 0x3712;
inline constexpr std::uint16_t kSmtpAddress = 0x39FE;
inline constexpr std::uint16_t kInternetCodePage = 0x3FDE;  // code page of the text and HTML bodies
inline constexpr std::uint16_t kMessageCodePage = 0x3FFD;   // code page of 8-bit text values
inline constexpr std::uint16_t kSenderSmtpAddress = 0x5D01;
inline constexpr std::uint16_t kSentRepresentingSmtpAddress = 0x5D02;
}  // namespace pid

// Attached messages inside attached messages are followed this deep.
inline constexpr int kMaxEmbeddingDepth = 16;
// A FILETIME (100-ns intervals since 1601) of the start of Unix time.
inline constexpr std::uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;

inline constexpr std::int32_t kAttachByValue = 1;
inline constexpr std::int32_t kAttachEmbeddedMessage = 5;

struct MailMessage;

struct MailRecipient {
    PropertyBag properties;
};

struct MailAttachment {
    PropertyBag properties;
    std::wstring fileName;                  // the name it is known by where its maker gave one
    std::unique_ptr<MailMessage> embedded;  // the attached message, for an embedded-message attachment
};

struct MailMessage {
    PropertyBag properties;
    std::vector<MailRecipient> recipients;
    std::vector<MailAttachment> attachments;
};

// A copy of the message with copies of its attached messages.
MailMessage Clone(const MailMessage& message);

// Reads every value of the message and its attachments that was left in its file (see
// ValueFile) into memory, for users that take values whole; false when one could not be read.
bool ReadFileValues(MailMessage& message);

// An attachment that says it is an attached message but carries none becomes a by-value
// attachment of whatever data it has, under the name it is known by, so that no file written
// from it claims a message it lacks. Any other attachment is left as it is.
void DropMissingMessageClaim(MailAttachment& attachment);

}  // namespace mail
