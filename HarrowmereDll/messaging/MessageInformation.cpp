// Reads one whole message into a caller's record: the properties of its property context, one
// attachment record per attachment object among its subnodes, and its recipients from the
// recipient table (or, when that is no readable table, from a raw scan of its bytes).
//
// Attachment objects are recognised by the node-id type of their subnode (an attachment
// object's id has type 0x05), so no other subnode is read to test it. An attachment object
// without any name gets a generated one, so that no attachment is dropped for lack of a name.
#include <algorithm>
#include <utility>

#include "HarrowmereDll/CKRPstParcer.h"
#include "HarrowmereDll/ltp/PropertyContext.h"
#include "HarrowmereDll/messaging/AttachmentNames.h"
#include "HarrowmereDll/messaging/AttachmentSaving.h"
#include "HarrowmereDll/messaging/RecipientScan.h"
#include "platform/Text.h"
#include "shared/CMessageInfo.h"
#include "shared/FileHelpers.h"
#include "shared/PropertyIds.h"

namespace {

constexpr std::uint32_t kNidTypeAttachment = 0x05;    // NID_TYPE_ATTACHMENT
constexpr std::uint64_t kRecipientTableNid = 0x0692;  // the message's recipient table
constexpr std::size_t kMessagesDecodedAhead = 64;
constexpr std::size_t kLargestRawRecipientData = 45;  // data up to this size is scanned raw

// Attachment name properties.

// Scanned recipient properties.
constexpr std::int32_t kRecipientTypeTo = 0x01000000;  // stored high byte first: reads back as 1
constexpr std::uint32_t kAddressCopy = 0x6001;

// Sets a parser flag for the length of a scope.
class FlagScope {
public:
    FlagScope(std::uint8_t& flag, std::uint8_t value) : m_flag(flag) { m_flag = value; }
    ~FlagScope() { m_flag = 0; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    std::uint8_t& m_flag;
};

bool HasNoName(const CSCPropertySet& properties) {
    for (std::uint32_t id : {propid::kDisplayName, propid::kAttachLongFileName, propid::kAttachFileName}) {
        if (!platform::Trim(properties.GetString(id)).empty()) return false;
    }
    return true;
}

bool HasProperties(const CSCPropertySet& properties) {
    return (properties.m_tagList && !properties.m_tagList->empty()) ||
           (properties.m_namedList && !properties.m_namedList->empty());
}

// The message's, its recipients' and its attachments' sets read their 8-bit texts in the code page.
void SetCodePage(CMessageInfo& info, int codePage) {
    const auto number = static_cast<std::uint64_t>(codePage);
    if (info.m_properties) info.m_properties->m_codePage = number;
    if (info.m_recipients && info.m_recipients->m_recipients) {
        for (const auto& recipient : *info.m_recipients->m_recipients)
            if (recipient && recipient->m_properties) recipient->m_properties->m_codePage = number;
    }
    if (info.m_attachments && info.m_attachments->m_attachments) {
        for (const auto& attachment : *info.m_attachments->m_attachments)
            if (attachment && attachment->m_properties) attachment->m_properties->m_codePage = number;
    }
}

std::size_t TotalSize(const HeapBlockList& blocks) {
    std::size_t total = 0;
    for (const auto& block : blocks) total += block.size();
    return total;
}

}  // namespace

void CKRPstParcer::GetMessageInformation(std::uint64_t dataBid, std::uint32_t nid, std::uint64_t subnodeBid,
                                         CMessageInfo& info, int deepLookupFirst) {
    const FlagScope deepFirst(m_deepLookupFirst, (deepLookupFirst & 0xFF) == 1 ? 1 : 0);
    EmptyWorkFolder();
    ResetWorkFolderAllowance();
    CSubnodeList subnodes;
    ReadSubnodeTree(subnodeBid, subnodes, false);
    DecodeMessageBlocksAhead(nid, dataBid, subnodes);
    ReadMessageRecord(dataBid, subnodes, info);
}

bool CKRPstParcer::GetEmbeddedMessageInformation(const CSCAttachment& attachment, CMessageInfo& info) {
    if (!attachment.m_properties) return false;
    const CSCPropertyData* data = attachment.m_properties->FindProperty(propid::kAttachData);
    const std::uint64_t messageNid = data == nullptr ? 0 : DataSubnodeId(*data);
    if (messageNid == 0 ||
        attachment.m_properties->GetLong(propid::kAttachMethod) != attachmethod::kEmbeddedMessage)
        return false;
    CSubnodeList own;
    ReadSubnodeTree(attachment.m_subnodeBlockId, own, false);
    const SubnodeEntry* entry = own.Find(messageNid);
    if (entry == nullptr) return false;
    // The attached message's own subnodes (recipients, attachment objects, values held apart).
    CSubnodeList subnodes;
    ReadSubnodeTree(entry->subnodeBid, subnodes, false);
    std::vector<std::uint64_t> ahead{entry->dataBid};
    for (const SubnodeEntry& inner : subnodes.Entries()) ahead.push_back(inner.dataBid);
    PrefetchDecodedBlocks(ahead);
    ReadMessageRecord(entry->dataBid, subnodes, info);
    return info.m_properties && HasProperties(*info.m_properties);
}

void CKRPstParcer::ReadMessageRecord(std::uint64_t dataBid, const CSubnodeList& subnodes,
                                     CMessageInfo& info) {
    m_valuesNotWhole.clear();
    if (info.m_properties) ReadMessageProperties(dataBid, subnodes, *info.m_properties);
    const int codePage = info.m_properties ? MessageCodePage(*info.m_properties) : StoreCodePage();
    if (info.m_attachments) {
        const FlagScope attachments(m_attachmentSwitch, 1);
        ReadAttachments(subnodes, *info.m_attachments);
    }
    if (info.m_recipients) ReadRecipients(subnodes, *info.m_recipients, codePage);
    SetCodePage(info, codePage);
    info.m_text1 = m_valuesNotWhole;
}

void CKRPstParcer::DecodeMessageBlocksAhead(std::uint32_t nid, std::uint64_t dataBid,
                                            const CSubnodeList& subnodes) {
    const auto position = m_messageNodesIndexed ? m_messagePositions.find(nid) : m_messagePositions.end();
    if (position == m_messagePositions.end() || m_messageNodes[position->second].dataBid != dataBid) {
        // The message's own blocks and those of its subnodes (recipients, attachment objects,
        // values held apart).
        std::vector<std::uint64_t> ahead{dataBid};
        AppendSubnodeBlocks(subnodes, ahead);
        PrefetchDecodedBlocks(ahead);
        return;
    }
    const std::size_t at = position->second;
    if (at >= m_decodedAheadFrom && at < m_decodedAheadUntil) return;
    // The message whole and those that follow it in the folder, while the batch has room: mostly
    // sent ahead while the messages before them were read, and then found decoded.
    std::vector<std::uint64_t> ahead;
    const std::size_t next = AppendMessageRange(at, ahead);
    m_decodedAheadFrom = at;
    m_decodedAheadUntil = next;
    PrefetchDecodedBlocks(ahead);
    // The messages after those go now; their answer is taken when they are read.
    if (next > at && next < m_messageNodes.size() &&
        m_messageNodes[next].parentNid == m_messageNodes[at].parentNid) {
        std::vector<std::uint64_t> following;
        AppendMessageRange(next, following);
        SendDecodedBlocksAhead(following);
    }
}

std::size_t CKRPstParcer::AppendMessageRange(std::size_t at, std::vector<std::uint64_t>& blocks) {
    std::size_t next = at;
    std::vector<std::uint64_t> theirs;
    const std::size_t rangeBlocks = std::max(BlocksPerBatch() / 2, kEarlierMaxBatchBlocks);
    for (; next < m_messageNodes.size() && next <= at + kMessagesDecodedAhead; ++next) {
        const NbtLeafEntry& message = m_messageNodes[next];
        if (message.parentNid != m_messageNodes[at].parentNid) break;
        CSubnodeList theirSubnodes;
        ReadSubnodeTree(message.subnodeBid, theirSubnodes, false);
        theirs.assign(1, message.dataBid);
        AppendSubnodeBlocks(theirSubnodes, theirs);
        // The first message goes whole however many blocks it has. A range names at most half a
        // batch of a cyclic-encoded store, as its data trees add their blocks when it is sent.
        if (next > at && blocks.size() + theirs.size() > rangeBlocks) break;
        blocks.insert(blocks.end(), theirs.begin(), theirs.end());
    }
    return next;
}

void CKRPstParcer::AppendSubnodeBlocks(const CSubnodeList& subnodes, std::vector<std::uint64_t>& blocks) {
    for (const SubnodeEntry& entry : subnodes.Entries()) {
        blocks.push_back(entry.dataBid);
        // Once the caller saves attachments, the blocks below each attachment object (its data)
        // are sent with its message.
        if (!m_attachmentsBeingSaved || (entry.nid & kNidTypeMask) != kNidTypeAttachment ||
            entry.subnodeBid == 0)
            continue;
        CSubnodeList own;
        ReadSubnodeTree(entry.subnodeBid, own, false);
        for (const SubnodeEntry& inner : own.Entries()) blocks.push_back(inner.dataBid);
    }
}

void CKRPstParcer::ReadAttachments(const CSubnodeList& subnodes, CSCAttachmentList& list) {
    int number = 0;
    for (const SubnodeEntry& entry : subnodes.Entries()) {
        if ((entry.nid & kNidTypeMask) != kNidTypeAttachment) continue;
        auto attachment = std::make_unique<CSCAttachment>();
        if (!ReadAttachmentObject(entry.nid, subnodes, *attachment, number + 1)) continue;
        ++number;
        attachment->m_subnodeId = entry.nid;
        attachment->m_dataBlockId = entry.dataBid;
        attachment->m_subnodeBlockId = entry.subnodeBid;
        if (!list.m_attachments) list.m_attachments = std::make_unique<CSCAttachmentPointerList>();
        list.m_attachments->push_back(std::move(attachment));
    }
    RememberAttachments(list);
}

bool CKRPstParcer::ReadAttachmentObject(std::uint64_t nid, const CSubnodeList& subnodes,
                                        CSCAttachment& attachment, int number) {
    const SubnodeEntry* entry = subnodes.Find(nid);
    if (entry == nullptr || !attachment.m_properties) return false;
    HeapBlockList blocks;
    if (!ReadNodeDataBlocks(entry->dataBid, blocks) || blocks.empty() ||
        blocks.front().size() < propertycontext::kMinimumSize) {
        return false;
    }
    CSubnodeList own;
    ReadSubnodeTree(entry->subnodeBid, own, false);
    CSCPropertySet& properties = *attachment.m_properties;
    ReadPropertyContext(blocks, own, properties, kPcModeInformation);
    if (!HasProperties(properties)) return false;
    if (HasNoName(properties)) {
        const std::wstring mimeType = properties.GetString(propid::kAttachExtension).empty()
                                          ? properties.GetString(propid::kAttachMimeTag)
                                          : L"";
        properties.SetStringProperty(propid::kAttachLongFileName, GeneratedAttachmentName(number, mimeType));
    }
    return !properties.GetAttachmentFileName().empty();
}

void CKRPstParcer::ReadRecipients(const CSubnodeList& subnodes, CSCRecipientList& list, int codePage) {
    for (const SubnodeEntry& entry : subnodes.Entries()) {
        if (entry.nid != kRecipientTableNid) continue;
        HeapBlockList blocks;
        ReadNodeDataBlocks(entry.dataBid, blocks);
        const std::size_t total = TotalSize(blocks);
        if (total == 0) return;
        const bool table = total > kLargestRawRecipientData && heap::StartsLikeHeap(blocks.front());
        if (table) {
            CSubnodeList tableSubnodes;
            ReadSubnodeTree(entry.subnodeBid, tableSubnodes, false);
            if (ReadTableContext(blocks, tableSubnodes, list)) continue;
        }
        std::vector<std::uint8_t> data;
        data.reserve(total);
        for (const auto& block : blocks) data.insert(data.end(), block.begin(), block.end());
        ScanRecipientsRaw(data, list, codePage);
    }
}

std::size_t CKRPstParcer::ScanRecipientsRaw(std::span<const std::uint8_t> data, CSCRecipientList& list,
                                            int codePage) {
    const std::vector<ScannedRecipient> found = ScanRecipientBytes(data, codePage);
    for (const ScannedRecipient& recipient : found)
        AddScannedRecipient(recipient.name, recipient.address, list);
    return found.size();
}

void CKRPstParcer::AddScannedRecipient(const std::wstring& name, const std::wstring& address,
                                       CSCRecipientList& list) {
    ScannedRecipientTexts texts;
    if (!MakeScannedRecipientTexts(name, address, texts)) return;
    auto recipient = std::make_unique<CSCRecipient>();
    CSCPropertySet& properties = *recipient->m_properties;
    properties.SetRecipientType(kRecipientTypeTo);
    properties.SetStringProperty(propid::kAddressType, texts.addressType);
    properties.SetStringProperty(propid::kDisplayName, texts.name);
    properties.SetStringProperty(propid::kTransmittableDisplayName, texts.name);
    properties.SetStringProperty(propid::kEmailAddress, texts.address);
    properties.SetStringProperty(kAddressCopy, texts.address);
    list.Add(std::move(recipient));
}
