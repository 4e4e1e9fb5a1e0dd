#include "MailDll/message/MailMessage.h"

#include "MailDll/message/ValueFile.h"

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

namespace {

bool ReadBagFileValues(PropertyBag& properties) {
    bool whole = true;
    for (MailProperty& property : properties.All()) {
        if (!property.file) continue;
        if (property.file->ReadAll(property.value))
            property.file.reset();
        else
            whole = false;
    }
    return whole;
}

}  // namespace

bool ReadFileValues(MailMessage& message) {
    bool whole = ReadBagFileValues(message.properties);
    for (MailAttachment& attachment : message.attachments) {
        whole = ReadBagFileValues(attachment.properties) && whole;
        if (attachment.embedded) whole = ReadFileValues(*attachment.embedded) && whole;
    }
    return whole;
}

void DropMissingMessageClaim(MailAttachment& attachment) {
    PropertyBag& properties = attachment.properties;
    if (attachment.embedded || properties.GetLong(pid::kAttachMethod) != kAttachEmbeddedMessage) return;
    properties.SetLong(pid::kAttachMethod, kAttachByValue);
    // A by-value attachment holds its data, if only none: readers look for it.
    if (properties.Find(pid::kAttachData, ptype::kBinary) == nullptr)
        properties.SetBytes(pid::kAttachData, ptype::kBinary, {});
    // A file is shown by its display name, else its file name: both keep the name it had.
    if (attachment.fileName.empty()) return;
    properties.SetUnicode(pid::kDisplayName, attachment.fileName);
    if (properties.GetText(pid::kAttachLongFileName).empty())
        properties.SetUnicode(pid::kAttachLongFileName, attachment.fileName);
}

}  // namespace mail
