// Reads message files through the session's message-from-file operation, as the main program
// does, and prints what it read: one line per file with the message class, the subject, the
// number of recipients and each attachment's name, byte count and 64-bit FNV-1a digest of its
// data (an attached message counts as an attachment without data). A file that can't be read
// gives an E line with the error text. The lines are those of the store walker (tab-separated,
// escaped fields), for check_read_messages.py.
//
//   mail_message_facts FILE...
#include <cstdio>

#include "MailDll/objects/MailObjects.h"
#include "bench/WalkFormat.h"
#include "platform/Text.h"
#include "shared/MailDispatchIds.h"

namespace {

std::string Digest(const mail::Bytes& bytes) {
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    for (const std::uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001B3ULL;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::string AttachmentFacts(const mail::MailAttachment& attachment) {
    const mail::PropertyBag& properties = attachment.properties;
    std::wstring name = properties.GetText(mail::pid::kAttachLongFileName);
    if (name.empty()) name = properties.GetText(mail::pid::kAttachFileName);
    const mail::MailProperty* data = properties.Find(mail::pid::kAttachData, mail::ptype::kBinary);
    const mail::Bytes none;
    const mail::Bytes& bytes = data != nullptr ? data->value : none;
    return storewalk::EscapeField(name) + "|" + std::to_string(bytes.size()) + "|" + Digest(bytes);
}

}  // namespace

int main(int argc, char** argv) {
    const auto state = std::make_shared<mailobj::SessionState>();
    platform::DispatchDriver session(mailobj::NewSessionObject(state));
    for (int i = 1; i < argc; ++i) {
        const std::wstring path = platform::WideFromUtf8(argv[i]);
        try {
            const auto object = session.Invoke(maildispatch::kSessionMessageFromFile,
                                               platform::InvokeKind::Method, {path, false});
            const mail::MailMessage& message = *mailobj::MessageOf(object.AsObject());
            std::vector<std::string> fields = {
                "M", storewalk::EscapeField(path),
                storewalk::EscapeField(message.properties.GetText(mail::pid::kMessageClass)),
                storewalk::EscapeField(message.properties.GetText(mail::pid::kSubject)),
                std::to_string(message.recipients.size())};
            for (const mail::MailAttachment& attachment : message.attachments)
                fields.push_back(AttachmentFacts(attachment));
            std::puts(storewalk::JoinFields(fields).c_str());
        } catch (const platform::DispatchException& error) {
            std::puts(storewalk::JoinFields(
                          {"E", storewalk::EscapeField(path), storewalk::EscapeField(error.Text())})
                          .c_str());
        }
    }
    return 0;
}
