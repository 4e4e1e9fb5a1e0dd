// A message as the Graph API takes it when the message is created: its subject, body, sender,
// recipients and importance, and the stored properties that make it a received (not draft) item
// with its read state and dates; and its attachments, sent whole or through an upload session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "MailDll/message/MailMessage.h"

namespace live {

// The largest attachment sent whole in one request; bigger ones go through an upload session.
inline constexpr std::size_t kGraphWholeAttachmentLimit = 3 * 1024 * 1024;

// The JSON of the new message. Its PR_MESSAGE_FLAGS holds only the read bit (never the unsent
// bit, which would make it a draft); delivery and submit times, transport headers and a flag
// status of "flagged" are set as extended properties where the message has them.
std::string GraphMessageJson(const mail::MailMessage& message);
// The JSON of an attachment sent whole: a file attachment with its bytes in base64 (inline with
// its content id when it has one), or an attached message as an item attachment (its own
// attachments are not carried).
std::string GraphAttachmentJson(const mail::MailAttachment& attachment);
// The JSON asking for an upload session for a file attachment too big to send whole.
std::string GraphUploadSessionJson(const mail::MailAttachment& attachment);
// The bytes of a file attachment; empty when it has none.
const mail::Bytes& AttachmentBytes(const mail::MailAttachment& attachment);

}  // namespace live
