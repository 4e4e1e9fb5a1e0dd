#include "MailDll/record/MessageFromRecord.h"

#include <bitset>
#include <unordered_set>

#include "MailDll/message/TextCodePage.h"
#include "MailDll/message/ValueFile.h"
#include "MailDll/msg/MsgReader.h"
#include "platform/ByteReader.h"
#include "platform/Files.h"
#include "platform/Guid.h"
#include "shared/CMessageInfo.h"
#include "shared/CSCAttachment.h"
#include "shared/CSCNamedPropertyData.h"
#include "shared/CSCPropertySet.h"
#include "shared/CSCRecipient.h"

namespace mail {

namespace {

// Attachment data larger than this is not taken into a message (it could not be saved anyway).
constexpr std::size_t kMaxAttachmentBytes = std::size_t{1} << 31;
// Attachment data from this size on is left in the file it was saved to, which the message holds
// open: message files and Internet messages read it from there in pieces, so that memory does not
// grow with it. Smaller data is read into the message.
constexpr std::uint64_t kFileValueBytes = 64 * 1024;
// At most this many values of one message are left in their files (each holds a descriptor).
constexpr int kMaxFileValues = 64;

Bytes ValueBytes(const CSCPropertyData& data) {
    if (!data.m_spillFilePath.empty() && data.m_length == 0) {
        std::uint32_t length = 0;
        const auto spilled = data.ReadSpillFile(length);
        return spilled ? Bytes(spilled.get(), spilled.get() + length) : Bytes();
    }
    const auto bytes = data.Bytes();
    return Bytes(bytes.begin(), bytes.end());
}

// The subject of a store may start with a marker that counts the characters of its prefix; a
// message's subject holds only the text.
void DropSubjectMarker(MailProperty& property) {
    if (property.id != pid::kSubject) return;
    if (property.type == ptype::kUnicode && property.value.size() >= 4 && property.value[0] == 1 &&
        property.value[1] == 0)
        property.value.erase(property.value.begin(), property.value.begin() + 4);
    if (property.type == ptype::kString8 && property.value.size() >= 2 && property.value[0] == 1)
        property.value.erase(property.value.begin(), property.value.begin() + 2);
}

// A multi-valued string or binary value as a store keeps it: a count, then the offset of each
// value in the data, then the values back to back.
std::vector<Bytes> SplitMultipleValues(const Bytes& stored) {
    std::vector<Bytes> values;
    const ByteReader reader(stored);
    const std::uint32_t count = reader.U32(0);
    if (!reader.Has(4, std::size_t{4} * count)) return values;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t begin = reader.U32(4 + 4 * std::size_t{i});
        const std::uint32_t end = i + 1 < count ? reader.U32(4 + 4 * (std::size_t{i} + 1))
                                                : static_cast<std::uint32_t>(stored.size());
        if (begin > end || end > stored.size()) return {};
        values.emplace_back(stored.begin() + begin, stored.begin() + end);
    }
    return values;
}

bool MakeProperty(const CSCPropertyData& data, MailProperty& property) {
    if (data.m_reserved == CSCPropertyData::kSubnodeReference) return false;  // data left in the store
    property.type = static_cast<std::uint16_t>(data.m_propertyType);
    if (property.type == ptype::kObject || property.type == 0) return false;
    Bytes value = ValueBytes(data);
    if (ptype::IsVariableMultiple(property.type)) {
        property.values = SplitMultipleValues(value);
    } else {
        property.value = std::move(value);
    }
    return true;
}

// Takes the attached message of an embedded-message attachment from the message file it was
// saved as; false (nothing changed) for any other attachment or when the file is no message
// file. The file is read once; attached messages inside it are followed to the depth the message
// file reader follows.
bool LoadAttachedMessage(const std::wstring& savedPath, MailAttachment& attachment) {
    if (savedPath.empty() || attachment.properties.GetLong(pid::kAttachMethod) != kAttachEmbeddedMessage)
        return false;
    platform::ReadWriteFile file;
    if (!file.Open(savedPath, platform::ReadWriteFile::Mode::OpenForReading) || file.Size() <= 0 ||
        static_cast<std::uint64_t>(file.Size()) > kMaxAttachmentBytes)
        return false;
    file.Close();
    auto inner = std::make_unique<MailMessage>();
    std::wstring errorText;
    if (!msg::ReadMsgFile(savedPath, *inner, errorText)) return false;
    attachment.embedded = std::move(inner);
    return true;
}

// Gives the attachment the data of the file it was saved to: left in the file when it is large
// (and the message holds fewer than the most files), else read into memory. None when the file
// can't be read or is too large.
void SetSavedData(const std::wstring& savedPath, PropertyBag& properties, int& filesHeld) {
    Bytes data;
    if (auto file = ValueFile::Open(savedPath)) {
        if (file->Size() > kMaxAttachmentBytes) return;
        if (file->Size() >= kFileValueBytes && filesHeld < kMaxFileValues) {
            MailProperty property;
            property.id = pid::kAttachData;
            property.type = ptype::kBinary;
            property.file = std::move(file);
            properties.Set(std::move(property));
            ++filesHeld;
            return;
        }
        if (!file->ReadAll(data)) return;
    } else if (!platform::ReadWholeFile(savedPath, data) || data.size() > kMaxAttachmentBytes) {
        return;
    }
    properties.SetBytes(pid::kAttachData, ptype::kBinary, std::move(data));
}

// Every 8-bit text of the message, its recipients and its attachments becomes UTF-16 text, read
// in the code page the message names, else in the record's (the store's). A message that names
// none gets the one its texts were read in, so that a writer of 8-bit texts writes them in it.
void WidenTexts(MailMessage& message, int recordCodePage) {
    if (!HasEightBitText(message)) return;
    const int codePage = EightBitCodePage(message.properties, recordCodePage);
    const bool named = NamedEightBitCodePage(message.properties).has_value();
    WidenEightBitText(message, codePage);
    if (!named && recordCodePage != 0) message.properties.SetLong(pid::kMessageCodePage, codePage);
}

}  // namespace

PropertyBag BagFromRecord(const CSCPropertySet& properties) {
    PropertyBag bag;
    // A value goes in as the bag's Set puts it: in place of an earlier one of the same id or name,
    // else at the end. Ids and names not met before go straight to the end, without the bag's
    // search through every value (a record holds a hundred values and more).
    std::bitset<0x10000> idsMet;
    std::unordered_set<std::size_t> nameHashesMet;
    if (properties.m_tagList) {
        for (const auto& data : *properties.m_tagList) {
            MailProperty property;
            property.id = static_cast<std::uint16_t>(data->m_propertyId);
            if (!MakeProperty(*data, property)) continue;
            DropSubjectMarker(property);
            if (idsMet.test(property.id)) {
                bag.Set(std::move(property));
            } else {
                idsMet.set(property.id);
                bag.All().push_back(std::move(property));
            }
        }
    }
    if (properties.m_namedList) {
        std::wstring lastGuidText;  // names of a record come from a few sets: each set read once
        GuidBytes lastGuid{};
        for (const auto& named : *properties.m_namedList) {
            NamedPropertyKey key;
            if (!named->m_value) continue;
            if (named->m_guidText.empty() || named->m_guidText != lastGuidText) {
                // A value whose name the store's map did not give can't be named in another file.
                if (!platform::GuidFromText(named->m_guidText, lastGuid)) {
                    lastGuidText.clear();
                    continue;
                }
                lastGuidText = named->m_guidText;
            }
            key.propertySet = lastGuid;
            key.isString = !named->m_nameText.empty();
            key.name = named->m_nameText;
            key.number = key.isString ? 0 : static_cast<std::uint32_t>(named->m_numericName);
            const std::size_t hash = HashOf(key);
            MailProperty property;
            property.named = std::move(key);
            if (!MakeProperty(*named->m_value, property)) continue;
            if (nameHashesMet.insert(hash).second)
                bag.All().push_back(std::move(property));
            else
                bag.Set(std::move(property));
        }
    }
    return bag;
}

std::wstring RecordNotWholeText(const CMessageInfo& record) {
    if (!record.m_text1.empty()) return record.m_text1;
    if (record.m_attachments && record.m_attachments->m_attachments) {
        for (const auto& attachment : *record.m_attachments->m_attachments) {
            if (attachment && !attachment->m_text1.empty()) return attachment->m_text1;
        }
    }
    return {};
}

MailMessage MessageFromRecord(const CMessageInfo& record) {
    MailMessage message;
    if (record.m_properties) message.properties = BagFromRecord(*record.m_properties);
    if (record.m_recipients && record.m_recipients->m_recipients) {
        for (const auto& recipient : *record.m_recipients->m_recipients) {
            if (!recipient || !recipient->m_properties) continue;
            message.recipients.push_back({BagFromRecord(*recipient->m_properties)});
        }
    }
    if (record.m_attachments && record.m_attachments->m_attachments) {
        int filesHeld = 0;
        for (const auto& attachment : *record.m_attachments->m_attachments) {
            if (!attachment || !attachment->m_properties) continue;
            MailAttachment made;
            made.properties = BagFromRecord(*attachment->m_properties);
            if (!attachment->m_storedFileName.empty())
                made.properties.SetUnicode(pid::kAttachLongFileName, attachment->m_storedFileName);
            // The name the store's reading gives it, which the saved file has too.
            made.fileName = attachment->m_storedFileName.empty()
                                ? attachment->m_properties->GetAttachmentFileName()
                                : attachment->m_storedFileName;
            // An attached message is the message file it was saved as; the data of any other
            // saved attachment is the saved file's.
            if (!LoadAttachedMessage(attachment->m_savedFilePath, made) &&
                !attachment->m_savedFilePath.empty())
                SetSavedData(attachment->m_savedFilePath, made.properties, filesHeld);
            // One whose message file is missing becomes a by-value attachment of what it has.
            DropMissingMessageClaim(made);
            message.attachments.push_back(std::move(made));
        }
    }
    WidenTexts(message, record.m_properties ? record.m_properties->CodePage() : 0);
    return message;
}

}  // namespace mail
