// A message as store nodes. The message node's subnodes are the large values of its property
// context, the recipient table (0x692), the attachment table (0x671, only with attachments) and one
// attachment property context per attachment (node type 5, index 1 up); a table or attachment keeps the
// subnodes of its own large values in its own subnode list. An attached message is a subnode of
// its attachment holding the message's own nodes; the attachment's data value is an object
// naming that subnode and the message's size.
#include "MailDll/pst/MessageNodes.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <stdexcept>

#include "MailDll/message/EightBitOutput.h"
#include "MailDll/message/TextCodePage.h"
#include "MailDll/pst/WrittenNodes.h"

namespace pst {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kUnicode = 0x001F, kString8 = 0x001E, kBoolean = 0x000B, kObject = 0x000D;
constexpr std::uint16_t kLong = 0x0003, kSysTime = 0x0040, kBinary = 0x0102;
constexpr std::uint32_t kRecipientTableNid = 0x692, kAttachmentTableNid = 0x671, kAttachmentType = 0x05;
// The attached message of an attachment: a subnode of the attachment with the message's nodes.
constexpr std::uint32_t kEmbeddedMessageNid = (1 << 5) | 0x04;
constexpr std::uint32_t kMessageFlagRead = 0x01, kMessageFlagHasAttachment = 0x10;

Bytes Le(std::uint64_t value, std::size_t width) {
    Bytes bytes;
    AppendLittleEndian(bytes, value, width);
    return bytes;
}

// 8-bit text in the code page as UTF-16, or UTF-16 as 8-bit text in the code page ("?" for
// characters it lacks).
Bytes ConvertString(const Bytes& value, std::uint16_t from, bool ansi, int codePage) {
    if (from == kString8 && !ansi) return mail::WidenText(value, codePage);
    if (from == kUnicode && ansi) return mail::NarrowText(value, codePage);
    return value;
}

std::uint16_t StoreStringType(std::uint16_t type, bool ansi) {
    const std::uint16_t base = type & 0x0FFF;
    if (base != kUnicode && base != kString8) return type;
    return static_cast<std::uint16_t>((type & 0x1000) | (ansi ? kString8 : kUnicode));
}

// The property as the store holds it; none when the store does not take it.
std::optional<PcProperty> StoreProperty(const mail::MailProperty& property, bool ansi, int codePage,
                                        const NamedIds& namedIds) {
    std::uint16_t id = property.id;
    if (property.named) {
        if (!namedIds) return std::nullopt;
        id = namedIds(*property.named);
    } else if (id == 0 || id >= 0x8000) {
        return std::nullopt;
    }
    const std::uint16_t base = property.type & 0x0FFF;
    if (base == kObject) return std::nullopt;
    std::size_t fixed = 0;
    try {
        fixed = FixedValueSize(base);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
    PcProperty result{id, StoreStringType(property.type, ansi), {}};
    if (!IsMultiValued(property.type)) {
        if (base == kBoolean) {
            result.value = Bytes{static_cast<std::uint8_t>(std::any_of(
                property.value.begin(), property.value.end(), [](std::uint8_t b) { return b != 0; }))};
        } else if (fixed != 0) {
            if (property.value.size() < fixed) return std::nullopt;
            result.value.assign(property.value.begin(),
                                property.value.begin() + static_cast<std::ptrdiff_t>(fixed));
        } else {
            result.value = ConvertString(property.value, base, ansi, codePage);
        }
        return result;
    }
    if (base == kBoolean) return std::nullopt;
    std::vector<Bytes> items;
    if (fixed != 0) {
        for (std::size_t at = 0; at + fixed <= property.value.size(); at += fixed)
            items.emplace_back(property.value.begin() + static_cast<std::ptrdiff_t>(at),
                               property.value.begin() + static_cast<std::ptrdiff_t>(at + fixed));
    } else {
        for (const auto& item : property.values) items.push_back(ConvertString(item, base, ansi, codePage));
    }
    result.value = EncodeMultiValued(result.type, items);
    return result;
}

const PcProperty* FindProperty(std::span<const PcProperty> properties, std::uint16_t id) {
    for (const auto& property : properties)
        if (property.id == id) return &property;
    return nullptr;
}

void SetIfMissing(std::vector<PcProperty>& properties, std::uint16_t id, std::uint16_t type, Bytes value) {
    if (!FindProperty(properties, id)) properties.push_back({id, type, std::move(value)});
}

void SetProperty(std::vector<PcProperty>& properties, std::uint16_t id, std::uint16_t type, Bytes value) {
    std::erase_if(properties, [id](const PcProperty& p) { return p.id == id; });
    properties.push_back({id, type, std::move(value)});
}

Bytes RandomBytes(std::size_t count) {
    Bytes bytes(count);
    std::ifstream random("/dev/urandom", std::ios::binary);
    if (!random.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count)))
        throw std::runtime_error("cannot read random bytes");
    return bytes;
}

std::uint64_t FileTimeNow() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return mail::kUnixEpochAsFileTime +
           static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count()) *
               10;
}

// Bytes of all values of the message, its recipients and its attachments: the message's size.
std::uint64_t ValueBytes(const mail::MailMessage& message) {
    std::uint64_t total = 0;
    const auto add = [&](const mail::PropertyBag& bag) {
        for (const auto& property : bag.All()) {
            total += property.value.size();
            for (const auto& item : property.values) total += item.size();
        }
    };
    add(message.properties);
    for (const auto& recipient : message.recipients) add(recipient.properties);
    for (const auto& attachment : message.attachments) add(attachment.properties);
    return total;
}

// The columns of the template, then the other properties any row has.
std::vector<TcColumnSpec> TableColumns(std::span<const TcColumnSpec> templateColumns,
                                       const std::vector<std::vector<PcProperty>>& rows) {
    std::vector<TcColumnSpec> columns(templateColumns.begin(), templateColumns.end());
    for (const auto& row : rows)
        for (const auto& property : row) {
            if (property.id == kRowIdColumn) continue;
            const bool known = std::any_of(columns.begin(), columns.end(),
                                           [&](const TcColumnSpec& c) { return c.id == property.id; });
            if (!known && columns.size() < 254) columns.push_back({property.id, property.type});
        }
    return columns;
}

// A table subnode whose rows hold the properties; its own large values in subnodes of its own.
SubnodeContent TableSubnode(std::uint32_t nid, std::span<const TcColumnSpec> templateColumns,
                            const std::vector<std::vector<PcProperty>>& rowProperties,
                            const std::vector<std::uint32_t>& rowIds, bool moreColumns, bool ansi) {
    const auto columns = moreColumns
                             ? TableColumns(templateColumns, rowProperties)
                             : std::vector<TcColumnSpec>(templateColumns.begin(), templateColumns.end());
    std::vector<TcRow> rows;
    for (std::size_t i = 0; i < rowProperties.size(); ++i) {
        TcRow row{rowIds[i], {}};
        for (const auto& column : columns) row.cells.push_back(CellFor(rowProperties[i], column));
        rows.push_back(std::move(row));
    }
    NodeContent table = BuildTableContext(columns, rows, 1, ansi);
    return SubnodeContent{nid, std::move(table.data), std::move(table.subnodes)};
}

std::vector<PcProperty> RecipientProperties(const mail::MailRecipient& recipient, std::size_t index,
                                            bool ansi, int codePage, const NamedIds& namedIds) {
    auto properties = StoreProperties(recipient.properties, ansi, codePage, namedIds);
    SetIfMissing(properties, 0x0C15, kLong, Le(1, 4));         // recipient type: to
    SetIfMissing(properties, 0x0E0F, kBoolean, Bytes{1});      // responsibility
    SetIfMissing(properties, 0x0FFE, kLong, Le(6, 4));         // object type: mail user
    SetIfMissing(properties, 0x3900, kLong, Le(0, 4));         // display type: mail user
    SetProperty(properties, 0x3000, kLong, Le(index, 4));      // row id
    SetProperty(properties, 0x67F3, kLong, Le(index + 1, 4));  // row version
    return properties;
}

// The attachment's properties; with an attached message, its data names the message.
std::vector<PcProperty> AttachmentProperties(const mail::MailAttachment& attachment,
                                             const mail::MailMessage* embedded, std::size_t index, bool ansi,
                                             int codePage, const NamedIds& namedIds) {
    auto properties = StoreProperties(attachment.properties, ansi, codePage, namedIds);
    if (embedded != nullptr) {
        // The data: the attached message's subnode id and size, stored as an object.
        const std::uint64_t size = std::min<std::uint64_t>(ValueBytes(*embedded), 0x7FFFFFFF);
        Bytes data = Le(kEmbeddedMessageNid, 4);
        AppendLittleEndian(data, size, 4);
        SetProperty(properties, mail::pid::kAttachData, kBinary, std::move(data));
        SetProperty(properties, 0x0E20, kLong, Le(size, 4));
        SetProperty(properties, mail::pid::kAttachMethod, kLong, Le(mail::kAttachEmbeddedMessage, 4));
    }
    const PcProperty* data = FindProperty(properties, mail::pid::kAttachData);
    SetIfMissing(properties, 0x0E20, kLong, Le(data ? data->value.size() : 0, 4));  // attachment size
    SetIfMissing(properties, mail::pid::kAttachMethod, kLong, Le(mail::kAttachByValue, 4));
    SetIfMissing(properties, 0x370B, kLong, Le(0xFFFFFFFF, 4));  // rendering position: none
    SetProperty(properties, 0x0E21, kLong, Le(index, 4));        // attachment number
    SetProperty(properties, 0x67F3, kLong, Le(index + 1, 4));    // row version
    return properties;
}

// The message's own properties with the ones the store needs. In an ANSI store the message names
// the code page its texts are in.
std::vector<PcProperty> MessageProperties(const mail::MailMessage& message, bool ansi, int codePage,
                                          const NamedIds& namedIds) {
    auto properties = StoreProperties(message.properties, ansi, codePage, namedIds);
    if (ansi) {
        SetProperty(properties, mail::pid::kMessageCodePage, kLong,
                    Le(static_cast<std::uint32_t>(codePage), 4));
        if (const auto internet = mail::EightBitInternetCodePage(message.properties, codePage))
            SetProperty(properties, mail::pid::kInternetCodePage, kLong,
                        Le(static_cast<std::uint32_t>(*internet), 4));
    }
    // The message's flags when it has them as a 32-bit integer; read otherwise.
    const auto flags = CellFor(properties, {mail::pid::kMessageFlags, kLong});
    std::uint32_t flagBits = flags ? ((*flags)[0] | (*flags)[1] << 8 | (*flags)[2] << 16 |
                                      static_cast<std::uint32_t>((*flags)[3]) << 24)
                                   : kMessageFlagRead;
    if (message.attachments.empty())
        flagBits &= ~kMessageFlagHasAttachment;
    else
        flagBits |= kMessageFlagHasAttachment;
    SetProperty(properties, mail::pid::kMessageFlags, kLong, Le(flagBits, 4));
    SetProperty(properties, 0x0E1B, kBoolean,
                Bytes{message.attachments.empty() ? std::uint8_t{0} : std::uint8_t{1}});
    SetProperty(properties, 0x0E08, kLong, Le(std::min<std::uint64_t>(ValueBytes(message), 0x7FFFFFFF), 4));
    SetIfMissing(properties, 0x0E17, kLong, Le(0, 4));  // message status
    SetIfMissing(properties, mail::pid::kMessageClass, ansi ? kString8 : kUnicode,
                 ConvertString({'I', 'P', 'M', '.', 'N', 'o', 't', 'e'}, kString8, ansi, codePage));
    const std::uint64_t now = FileTimeNow();
    SetIfMissing(properties, mail::pid::kCreationTime, kSysTime, Le(now, 8));
    SetIfMissing(properties, mail::pid::kLastModificationTime, kSysTime, Le(now, 8));
    SetIfMissing(properties, 0x0FF9, kBinary, RandomBytes(16));  // record key
    SetIfMissing(properties, mail::pid::kSearchKey, kBinary, RandomBytes(16));
    std::erase_if(properties, [](const PcProperty& p) { return p.id == 0x3000 || p.id == kRowIdColumn; });
    return properties;
}

}  // namespace

std::vector<PcProperty> StoreProperties(const mail::PropertyBag& bag, bool ansi, int codePage,
                                        const NamedIds& namedIds) {
    std::vector<PcProperty> properties;
    for (const auto& property : bag.All()) {
        auto stored = StoreProperty(property, ansi, codePage, namedIds);
        if (stored && !FindProperty(properties, stored->id)) properties.push_back(std::move(*stored));
    }
    return properties;
}

std::optional<Bytes> CellFor(std::span<const PcProperty> properties, const TcColumnSpec& column) {
    const PcProperty* property = FindProperty(properties, column.id);
    if (!property || property->type != column.type) return std::nullopt;
    return property->value;
}

namespace {

NodeContent BuildMessageNodeIn(const mail::MailMessage& original, std::uint32_t nid, std::uint32_t folder,
                               bool ansi, const MessageTemplates& templates, const NamedIds& namedIds,
                               std::vector<PcProperty>& properties, int inheritedCodePage) {
    // The texts are in the code page the message names (an attached message inherits its
    // parent's): an ANSI store keeps 8-bit texts as they are and gets the others in that code
    // page; a Unicode store gets the 8-bit texts widened from it.
    mail::MailMessage message;  // attached messages are taken from the original
    message.properties = original.properties;
    message.recipients = original.recipients;
    for (const auto& attachment : original.attachments)
        message.attachments.push_back({attachment.properties, attachment.fileName, nullptr});
    const int codePage = mail::EightBitCodePage(message.properties, inheritedCodePage);
    if (!ansi) mail::WidenEightBitText(message, codePage);
    std::vector<std::vector<PcProperty>> recipients, attachments;
    std::vector<std::uint32_t> recipientIds, attachmentIds;
    for (std::size_t i = 0; i < message.recipients.size(); ++i) {
        recipients.push_back(RecipientProperties(message.recipients[i], i, ansi, codePage, namedIds));
        recipientIds.push_back(static_cast<std::uint32_t>(i));
    }
    for (std::size_t i = 0; i < message.attachments.size(); ++i) {
        attachments.push_back(AttachmentProperties(
            message.attachments[i], original.attachments[i].embedded.get(), i, ansi, codePage, namedIds));
        attachmentIds.push_back(static_cast<std::uint32_t>((i + 1) << 5 | kAttachmentType));
    }
    properties = MessageProperties(message, ansi, codePage, namedIds);
    NodeContent node = BuildPropertyContext(properties);
    node.nid = nid;
    node.parentNid = folder;
    node.subnodes.push_back(
        TableSubnode(kRecipientTableNid, templates.recipientColumns, recipients, recipientIds, true, ansi));
    if (!attachments.empty())
        node.subnodes.push_back(TableSubnode(kAttachmentTableNid, templates.attachmentColumns, attachments,
                                             attachmentIds, false, ansi));
    for (std::size_t i = 0; i < attachments.size(); ++i) {
        NodeContent context = BuildPropertyContext(attachments[i]);
        if (const auto& embedded = original.attachments[i].embedded) {
            ChangePropertyType(context.data, mail::pid::kAttachData, kBinary, kObject);
            std::vector<PcProperty> embeddedProperties;
            NodeContent inner = BuildMessageNodeIn(*embedded, kEmbeddedMessageNid, 0, ansi, templates,
                                                   namedIds, embeddedProperties, codePage);
            context.subnodes.push_back(
                SubnodeContent{kEmbeddedMessageNid, std::move(inner.data), std::move(inner.subnodes)});
        }
        node.subnodes.push_back(
            SubnodeContent{attachmentIds[i], std::move(context.data), std::move(context.subnodes)});
    }
    return node;
}

}  // namespace

NodeContent BuildMessageNode(const mail::MailMessage& message, std::uint32_t nid, std::uint32_t folder,
                             bool ansi, const MessageTemplates& templates, const NamedIds& namedIds,
                             std::vector<PcProperty>& properties) {
    return BuildMessageNodeIn(message, nid, folder, ansi, templates, namedIds, properties, 0);
}

}  // namespace pst
