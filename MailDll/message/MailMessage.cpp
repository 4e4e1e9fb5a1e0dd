#include "MailDll/message/MailMessage.h"

namespace mail {

MailMessage Clone(const MailMessage& message) {
    MailMessage copy;
    copy.properties = message.properties;
    copy.recipients = message.recipients;
    for (const MailAttachment& attachment : message.attachments) {
        MailAttachment attachmentCopy;
        attachmentCopy.properties = attachment.properties;
        attachmentCopy.fileName = attachment.fileName;
        if (attachment.embedded)
            attachmentCopy.embedded = std::make_unique<MailMessage>(Clone(*attachment.embedded));
        copy.attachments.push_back(std::move(attachmentCopy));
    }
    return copy;
}

}  // namespace mail
