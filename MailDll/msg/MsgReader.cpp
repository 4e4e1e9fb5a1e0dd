/*
 * Reads a message out of a compound file into a MailMessage. ReadMsgFile opens the file and
 * ReadMsg starts a MsgLoader at the root storage; LoadMessage then fills the message's properties,
 * recipients and attachments, calling itself for attached messages, and LoadProperties decodes
 * each storage's property stream. One loader serves one file, as the named property map and the
 * record of streams already read are shared by all its storages. Damage below the top message
 * costs only the part concerned, while a top message without readable properties fails the whole
 * read.
 */
#include "MailDll/msg/MsgReader.h"

#include <algorithm>
#include <cwchar>
#include <unordered_map>
#include <unordered_set>

#include "MailDll/message/TextCodePage.h"
#include "MailDll/msg/MsgFormat.h"
#include "MailDll/msg/NamedPropertyMapping.h"
#include "platform/ByteReader.h"
#include "platform/Text.h"

namespace msg {

namespace {

using cfb::CompoundFileReader;
using mail::Bytes;

// Limits for damaged files: the first is passed to each stream read, the second caps the values of
// one property. A length stream of 1 MiB in steps of 4 would announce 262144 strings, of which
// 65536 are taken.
constexpr std::size_t kMaxValueBytes = std::size_t{1} << 30;
constexpr std::size_t kMaxMultipleValues = 65536;

// The index a child storage's name ends in; none when it is not one of that kind.
std::optional<std::size_t> ChildIndex(const std::wstring& name, const wchar_t* prefix) {
    const std::size_t length = std::wcslen(prefix);
    // Exactly eight digits must follow the prefix, so the index fits 32 bits:
    // "__recip_version1.0_#0000000A" gives 10.
    if (name.size() != length + 8 || name.compare(0, length, prefix) != 0) return std::nullopt;
    std::size_t index = 0;
    for (std::size_t i = length; i < name.size(); ++i) {
        const wchar_t c = name[i];
        const int digit = c >= L'0' && c <= L'9'   ? c - L'0'
                          : c >= L'A' && c <= L'F' ? c - L'A' + 10
                          : c >= L'a' && c <= L'f' ? c - L'a' + 10
                                                   : -1;
        if (digit < 0) return std::nullopt;
        index = index * 16 + static_cast<std::size_t>(digit);
    }
    return index;
}

// Text values end at their first terminator, whether the writer stored one or not.
void CutAtTerminator(Bytes& value, std::uint16_t baseType) {
    if (baseType == mail::ptype::kString8) {
        value.erase(std::find(value.begin(), value.end(), 0), value.end());
    } else if (baseType == mail::ptype::kUnicode) {
        // Goes in steps of two bytes, so that zero halves of neighbouring characters don't count
        // as a terminator. The bytes 41 00 00 00 stop at 2 and keep 41 00; an odd last byte is
        // dropped, so 5 bytes without a terminator become 4.
        std::size_t end = 0;
        while (end + 1 < value.size() && (value[end] != 0 || value[end + 1] != 0)) end += 2;
        value.resize(std::min(end, value.size() & ~std::size_t{1}));
    }
}

class MsgLoader {
public:
    // The named property map has to be read before any property, since LoadProperties looks up
    // each id in it.
    explicit MsgLoader(const CompoundFileReader& file) : m_file(file) { m_names.Read(file); }

    // Loads a message with its recipients and attachments; its 8-bit texts are read in its own
    // code page, else in that of the message it is attached to.
    bool LoadMessage(CompoundFileReader::EntryId storage, std::size_t headerSize, mail::MailMessage& message,
                     int depth, int inheritedCodePage) {
        if (!LoadProperties(storage, headerSize, message.properties)) return false;
        // The properties come first because the code page is taken from them; attached messages
        // inherit the result.
        const int codePage = mail::EightBitCodePage(message.properties, inheritedCodePage);
        std::vector<std::pair<std::size_t, CompoundFileReader::EntryId>> recipients;
        std::vector<std::pair<std::size_t, CompoundFileReader::EntryId>> attachments;
        for (const auto id : m_file.Children(storage)) {
            const auto* entry = m_file.EntryAt(id);
            if (entry->type != cfb::EntryType::Storage) continue;
            if (const auto index = ChildIndex(entry->name, kRecipientPrefix))
                recipients.emplace_back(*index, id);
            if (const auto index = ChildIndex(entry->name, kAttachmentPrefix))
                attachments.emplace_back(*index, id);
        }
        // The order follows the index in the storage names, not the order in the directory:
        // storages 2, 0, 1 are loaded as 0, 1, 2.
        std::sort(recipients.begin(), recipients.end());
        std::sort(attachments.begin(), attachments.end());
        // The limit counts storages, including those that can't be read. An unreadable recipient
        // is left out and the rest still load.
        for (std::size_t i = 0; i < recipients.size() && i < kMaxChildren; ++i) {
            mail::MailRecipient recipient;
            if (LoadProperties(recipients[i].second, kChildHeaderSize, recipient.properties))
                message.recipients.push_back(std::move(recipient));
        }
        for (std::size_t i = 0; i < attachments.size() && i < kMaxChildren; ++i) {
            mail::MailAttachment attachment;
            const auto storageId = attachments[i].second;
            if (!LoadProperties(storageId, kChildHeaderSize, attachment.properties)) continue;
            const auto inner = m_file.Find(storageId, kEmbeddedMessageStorage);
            // The top message has depth 0 and each attached one a depth one higher, which bounds
            // the recursion in a deeply nested file.
            if (inner && depth < mail::kMaxEmbeddingDepth) {
                auto embedded = std::make_unique<mail::MailMessage>();
                if (LoadMessage(*inner, kEmbeddedHeaderSize, *embedded, depth + 1, codePage))
                    attachment.embedded = std::move(embedded);
            }
            // An attached message that can't be read (or lies past the depth followed) leaves a
            // by-value attachment, which claims no message it lacks.
            mail::DropMissingMessageClaim(attachment);
            message.attachments.push_back(std::move(attachment));
        }
        // Comes last so that the recipients and attachments are in place. An attached message has
        // been through this step by then, with its own code page.
        mail::WidenEightBitText(message, codePage);
        return true;
    }

private:
    // The streams of a storage by name (compared without case, as the directory compares them),
    // looked up once for all the storage's values.
    using StreamIndex = std::unordered_map<std::wstring, CompoundFileReader::EntryId>;
    StreamIndex StreamsOf(CompoundFileReader::EntryId storage) const {
        StreamIndex streams;
        for (const auto id : m_file.Children(storage)) {
            const auto* entry = m_file.EntryAt(id);
            if (entry->type == cfb::EntryType::Stream)
                streams.try_emplace(platform::ToUpper(entry->name), id);
        }
        return streams;
    }

    // Each stream is read once: a property stream that names one again (the same property listed
    // twice or thousands of times) is damaged, and does not cost a read of it each time.
    bool ReadValueStream(const StreamIndex& streams, const std::wstring& name, Bytes& value) {
        const auto found = streams.find(platform::ToUpper(name));
        // The stream is marked before it is read, so a failed read is not tried again either.
        return found != streams.end() && m_readStreams.insert(found->second).second &&
               m_file.ReadStream(found->second, value, kMaxValueBytes);
    }

    // Returns false only when the property stream is missing, unreadable, read before or shorter
    // than its header; a property whose value stream can't be read is skipped.
    bool LoadProperties(CompoundFileReader::EntryId storage, std::size_t headerSize, mail::PropertyBag& bag) {
        const StreamIndex streams = StreamsOf(storage);
        Bytes stream;
        if (!ReadValueStream(streams, kPropertiesStream, stream) || stream.size() < headerSize) return false;
        const ByteReader reader(stream);
        // Only whole entries are read: with a header of 32 and a stream of 70 bytes they start at
        // 32 and 48, and the last 6 bytes are ignored. An entry has its tag at 0 and its value or
        // size at 8.
        for (std::size_t at = headerSize; reader.Has(at, kEntrySize); at += kEntrySize) {
            const std::uint32_t tag = reader.U32(at);
            mail::MailProperty property;
            // The tag 0x0037001F splits into the id 0x0037 and the type 0x001F.
            property.id = static_cast<std::uint16_t>(tag >> 16);
            property.type = static_cast<std::uint16_t>(tag & 0xFFFF);
            // LoadMessage reads this one from its storage, so there is no value stream to look for
            // here.
            if (tag == kTagAttachDataObject && reader.U32(at + 8) == kObjectSize)
                continue;  // the attached message
            // A named property is known by its key; its id has meaning only within this file and
            // is set to 0.
            if (const auto* key = m_names.KeyFor(property.id)) {
                property.named = *key;
                property.id = 0;
            }
            const auto base = static_cast<std::uint16_t>(property.type & ~mail::ptype::kMultiple);
            const std::size_t fixed = mail::ptype::FixedSize(property.type);
            // Taken from the tag again because property.id may be 0 by now, while the value
            // streams are named by the file's own id.
            const std::uint16_t fileId = static_cast<std::uint16_t>(tag >> 16);
            // A single value of up to 8 bytes lies in the entry itself; a larger fixed size falls
            // through to the stream branch at the end.
            if (!mail::ptype::IsMultiple(property.type) && fixed > 0 && fixed <= 8) {
                const auto value = reader.Slice(at + 8, fixed);
                property.value.assign(value.begin(), value.end());
            } else if (mail::ptype::IsVariableMultiple(property.type)) {
                Bytes lengths;
                if (!ReadValueStream(streams, ValueStreamName(fileId, property.type), lengths)) continue;
                // The length stream serves only to count the values, at 8 bytes each for binaries
                // and 4 for strings: 24 bytes mean 3 binaries or 6 strings.
                const std::size_t step = base == mail::ptype::kBinary ? 8 : 4;
                const std::size_t count = std::min(lengths.size() / step, kMaxMultipleValues);
                for (std::size_t i = 0; i < count; ++i) {
                    Bytes value;
                    // The result is not checked: a value whose stream is absent is added empty, so
                    // that those after it keep their positions.
                    ReadValueStream(streams, MultiValueStreamName(fileId, property.type, i), value);
                    CutAtTerminator(value, base);
                    property.values.push_back(std::move(value));
                }
            } else {
                // One stream holds everything here, also for multi-valued types of fixed size,
                // which are not cut because zeros are part of their data.
                if (!ReadValueStream(streams, ValueStreamName(fileId, property.type), property.value))
                    continue;
                if (!mail::ptype::IsMultiple(property.type)) CutAtTerminator(property.value, base);
            }
            bag.Set(std::move(property));
        }
        return true;
    }

    // Held by reference: the file must outlive the loader.
    const CompoundFileReader& m_file;
    NamedPropertyMapping m_names;
    // Covers the whole file, across storages and attached messages.
    std::unordered_set<CompoundFileReader::EntryId> m_readStreams;
};

}  // namespace

bool ReadMsg(const cfb::CompoundFileReader& file, mail::MailMessage& message, std::wstring& errorText) {
    message = mail::MailMessage();
    // The search comes first, so a file without a property stream is turned down before a loader
    // is made. Depth and inherited code page start at 0.
    if (!file.Find(CompoundFileReader::kRoot, kPropertiesStream) ||
        !MsgLoader(file).LoadMessage(CompoundFileReader::kRoot, kTopLevelHeaderSize, message, 0, 0)) {
        errorText = L"The file is not a message file: it has no readable message properties";
        message = mail::MailMessage();
        return false;
    }
    return true;
}

// When the file can't be opened, the message is left as it was; a failure in ReadMsg leaves it
// empty.
bool ReadMsgFile(const std::wstring& path, mail::MailMessage& message, std::wstring& errorText) {
    cfb::CompoundFileReader file;
    if (!file.OpenFile(path)) {
        errorText = file.ErrorText();
        return false;
    }
    return ReadMsg(file, message, errorText);
}

}  // namespace msg
