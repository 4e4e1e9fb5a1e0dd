#include "MailDll/msg/MsgWriter.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

#include "MailDll/message/EightBitOutput.h"
#include "MailDll/message/TextCodePage.h"
#include "MailDll/message/ValueFile.h"
#include "MailDll/msg/MsgFormat.h"
#include "MailDll/msg/NamedPropertyMapping.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/SystemError.h"
#include "platform/Text.h"

namespace msg {

namespace {

namespace pid = mail::pid;

using cfb::CompoundFileWriter;
using mail::Bytes;
using mail::MailProperty;

enum class ObjectKind { TopLevel, Embedded, Child };

class MsgBuilder {
public:
    explicit MsgBuilder(TextEncoding encoding) : m_encoding(encoding) {}

    CompoundFileWriter Build(const mail::MailMessage& message) {
        WriteMessage(CompoundFileWriter::kRoot, message, ObjectKind::TopLevel, 0, 0);
        m_names.Write(m_file);
        return std::move(m_file);
    }

private:
    // The message with its recipients and attachments; their 8-bit texts are in the message's
    // code page (an attached message's own, else that of the message it is attached to).
    void WriteMessage(CompoundFileWriter::NodeId storage, const mail::MailMessage& message, ObjectKind kind,
                      int depth, int inheritedCodePage) {
        const mail::PropertyBag& properties = message.properties;
        const int codePage = mail::EightBitCodePage(properties, inheritedCodePage);
        mail::PropertyBag added;  // values the file gives in place of the message's own
        if (kind == ObjectKind::TopLevel) {
            // The store support mask tells readers whether text values are Unicode.
            std::uint32_t mask = 0;
            if (const auto existing = properties.GetLong(mail::pid::kStoreSupportMask))
                mask = static_cast<std::uint32_t>(*existing);
            mask = m_encoding == TextEncoding::Unicode ? mask | kStoreUnicodeOk : mask & ~kStoreUnicodeOk;
            added.SetLong(mail::pid::kStoreSupportMask, static_cast<std::int32_t>(mask));
        }
        // The 8-bit text values of an ANSI file are in the message's code page, which it names.
        if (m_encoding == TextEncoding::Ansi) {
            added.SetLong(pid::kMessageCodePage, codePage);
            if (const auto internet = mail::EightBitInternetCodePage(properties, codePage))
                added.SetLong(pid::kInternetCodePage, *internet);
        }
        const std::size_t recipients = std::min(message.recipients.size(), kMaxChildren);
        const std::size_t attachments = std::min(message.attachments.size(), kMaxChildren);
        Bytes stream;
        ByteWriter header(stream);
        header.U64(0)
            .U32(static_cast<std::uint32_t>(recipients))
            .U32(static_cast<std::uint32_t>(attachments));
        header.U32(static_cast<std::uint32_t>(recipients)).U32(static_cast<std::uint32_t>(attachments));
        if (kind == ObjectKind::TopLevel) header.U64(0);
        WriteProperties(storage, properties, added, stream, codePage);
        m_file.AddStream(storage, kPropertiesStream, std::move(stream));

        for (std::size_t i = 0; i < recipients; ++i) {
            const auto child = m_file.AddStorage(storage, RecipientStorageName(i));
            if (!child) continue;
            const mail::PropertyBag& own = message.recipients[i].properties;
            mail::PropertyBag rowId;
            if (!own.Find(mail::pid::kRowId)) rowId.SetLong(mail::pid::kRowId, static_cast<std::int32_t>(i));
            WriteChild(*child, own, rowId, Bytes(kChildHeaderSize, 0), codePage);
        }
        for (std::size_t i = 0; i < attachments; ++i) {
            const auto child = m_file.AddStorage(storage, AttachmentStorageName(i));
            if (!child) continue;
            const mail::MailAttachment& attachment = message.attachments[i];
            const mail::PropertyBag& own = attachment.properties;
            mail::PropertyBag number;
            if (!own.Find(mail::pid::kAttachNumber))
                number.SetLong(mail::pid::kAttachNumber, static_cast<std::int32_t>(i));
            const bool embed = attachment.embedded && depth < mail::kMaxEmbeddingDepth;
            Bytes childStream(kChildHeaderSize, 0);
            std::optional<std::uint16_t> left;  // a value of the attachment that is not written
            if (embed) {
                left = mail::pid::kAttachData;
                ByteWriter(childStream)
                    .U32(kTagAttachDataObject)
                    .U32(kFlagsReadableWritable)
                    .U32(kObjectSize)
                    .U32(0);
                if (const auto inner = m_file.AddStorage(*child, kEmbeddedMessageStorage))
                    WriteMessage(*inner, *attachment.embedded, ObjectKind::Embedded, depth + 1, codePage);
            }
            WriteChild(*child, own, number, std::move(childStream), codePage, left);
        }
    }

    // A recipient's or attachment's properties after the start of its property stream (its header,
    // and any entry of its own).
    void WriteChild(CompoundFileWriter::NodeId storage, const mail::PropertyBag& properties,
                    const mail::PropertyBag& added, Bytes stream, int codePage,
                    std::optional<std::uint16_t> left = std::nullopt) {
        WriteProperties(storage, properties, added, stream, codePage, left);
        m_file.AddStream(storage, kPropertiesStream, std::move(stream));
    }

    // Appends the entries of the object's properties and of those the file adds (which take the
    // place of the object's own of the same id), without the one left out. The object's values
    // are written from where it holds them, so they are not copied.
    void WriteProperties(CompoundFileWriter::NodeId storage, const mail::PropertyBag& properties,
                         const mail::PropertyBag& added, Bytes& entries, int codePage,
                         std::optional<std::uint16_t> left = std::nullopt) {
        for (const MailProperty& property : properties.All()) {
            if (!property.named && (property.id == left || added.Find(property.id))) continue;
            WriteEntry(storage, property, entries, codePage);
        }
        for (const MailProperty& property : added.All()) WriteEntry(storage, property, entries, codePage);
    }

    void WriteEntry(CompoundFileWriter::NodeId storage, const MailProperty& property, Bytes& entries,
                    int codePage) {
        std::uint16_t id = property.id;
        if (property.named) {
            const auto named = m_names.IdFor(*property.named);
            if (!named) return;  // the map is full
            id = *named;
        }
        WriteProperty(storage, id, property, codePage, entries);
    }

    // One property: its entry, appended, and the streams of a value that does not fit it. Text
    // values turn to the file's encoding in the code page.
    void WriteProperty(CompoundFileWriter::NodeId storage, std::uint16_t id, const MailProperty& property,
                       int codePage, Bytes& entry) {
        std::uint16_t type = property.type;
        const auto base = static_cast<std::uint16_t>(type & ~mail::ptype::kMultiple);
        // Text values take the file's encoding.
        const bool toAnsi = m_encoding == TextEncoding::Ansi && base == mail::ptype::kUnicode;
        const bool toUnicode = m_encoding == TextEncoding::Unicode && base == mail::ptype::kString8;
        if (toAnsi)
            type = static_cast<std::uint16_t>((type & mail::ptype::kMultiple) | mail::ptype::kString8);
        if (toUnicode)
            type = static_cast<std::uint16_t>((type & mail::ptype::kMultiple) | mail::ptype::kUnicode);
        const auto convert = [&](const Bytes& value) {
            return toAnsi      ? mail::NarrowText(value, codePage)
                   : toUnicode ? mail::WidenText(value, codePage)
                               : value;
        };
        ByteWriter writer(entry);
        writer.U32(static_cast<std::uint32_t>(id) << 16 | type).U32(kFlagsReadableWritable);
        const std::size_t fixed = mail::ptype::FixedSize(type);

        if (!mail::ptype::IsMultiple(type) && fixed > 0 && fixed <= 8) {
            std::array<std::uint8_t, 8> value{};  // the value's own bytes, the rest zero
            std::copy_n(property.value.begin(), std::min(fixed, property.value.size()), value.begin());
            writer.Bytes(value);
            return;
        }
        if (mail::ptype::IsVariableMultiple(type)) {
            Bytes lengths;
            ByteWriter lengthWriter(lengths);
            const bool binary = base == mail::ptype::kBinary;
            for (std::size_t i = 0; i < property.values.size(); ++i) {
                Bytes value = convert(property.values[i]);
                // Each string value is kept with its terminator, and its length counts it.
                if (type == (mail::ptype::kMultiple | mail::ptype::kUnicode)) value.insert(value.end(), 2, 0);
                if (type == (mail::ptype::kMultiple | mail::ptype::kString8)) value.push_back(0);
                lengthWriter.U32(static_cast<std::uint32_t>(value.size()));
                if (binary) lengthWriter.U32(0);
                m_file.AddStream(storage, MultiValueStreamName(id, type, i), std::move(value));
            }
            writer.U32(static_cast<std::uint32_t>(lengths.size())).U32(0);
            m_file.AddStream(storage, ValueStreamName(id, type), std::move(lengths));
            return;
        }
        // Binary values left in a file (attachment data) are read from it in pieces as the file
        // is written.
        if (type == mail::ptype::kBinary && property.file) {
            writer.U32(static_cast<std::uint32_t>(property.file->Size())).U32(0);
            m_file.AddStreamFrom(storage, ValueStreamName(id, type), property.file->Size(),
                                 [file = property.file](std::uint64_t offset, std::span<std::uint8_t> into) {
                                     return file->ReadAt(offset, into);
                                 });
            return;
        }
        // Strings, binaries, GUIDs, objects, and multi-valued fixed-size values back to back: a
        // text turned to the file's encoding, any other value from where the message holds it.
        std::size_t size = property.value.size();
        if (toAnsi || toUnicode) {
            Bytes value = convert(property.value);
            size = value.size();
            m_file.AddStream(storage, ValueStreamName(id, type), std::move(value));
        } else {
            m_file.AddStreamView(storage, ValueStreamName(id, type), property.value);
        }
        if (type == mail::ptype::kUnicode) size += 2;  // the entry counts the terminator, the stream has none
        if (type == mail::ptype::kString8) size += 1;
        writer.U32(static_cast<std::uint32_t>(size)).U32(0);
    }

    TextEncoding m_encoding;
    CompoundFileWriter m_file;
    NamedPropertyMapping m_names;
};

}  // namespace

cfb::CompoundFileWriter BuildMsg(const mail::MailMessage& message, TextEncoding encoding) {
    return MsgBuilder(encoding).Build(message);
}

bool WriteMsgFile(const mail::MailMessage& message, TextEncoding encoding, const std::wstring& path,
                  std::wstring& errorText) {
    errno = 0;
    if (BuildMsg(message, encoding).WriteFile(path)) return true;
    errorText = L"Can not write the message file \"" + path + L"\": " +
                platform::SystemErrorText(errno != 0 ? errno : EIO);
    return false;
}

}  // namespace msg
