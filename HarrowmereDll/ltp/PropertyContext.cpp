// The parser's property context reader: turns the records of a property context heap into
// values of a property set. Values held in the heap are copied; values held in subnodes go
// straight from the store into ".Bin" spill files in the work folder, block by block, and are
// kept by path. Attachment data (0x3701) is never copied here: its value is the subnode's id,
// marked as a subnode reference. In row mode only the transport headers are spilled.
//
// Validated here: the subnode of a value is looked for in the node's list before any file is
// made; an empty spill file is deleted and gives no value.
#include "HarrowmereDll/ltp/PropertyContext.h"

#include <algorithm>
#include <cwchar>
#include <iterator>

#include "HarrowmereDll/CKRPstParcer.h"
#include "platform/ByteWriter.h"
#include "platform/Files.h"
#include "platform/SystemError.h"
#include "shared/CSCPropertySet.h"
#include "shared/FileHelpers.h"

namespace {

// The value that AddProperty appended last for this id.
CSCPropertyData* LastAdded(CSCPropertySet& set, std::uint16_t id) {
    if (id >= CSCPropertySet::kFirstNamedId) {
        if (!set.m_namedList || set.m_namedList->empty()) return nullptr;
        return set.m_namedList->back()->m_value.get();
    }
    if (!set.m_tagList || set.m_tagList->empty()) return nullptr;
    return set.m_tagList->back().get();
}

// "0x1000": the id of a property as its messages name it.
std::wstring PropertyIdText(std::uint16_t id) {
    wchar_t text[8];
    std::swprintf(text, std::size(text), L"0x%04X", static_cast<unsigned>(id));
    return text;
}

}  // namespace

bool CKRPstParcer::SpillSubnodeValue(std::uint16_t id, std::uint32_t nid, const CSubnodeList& subnodes,
                                     std::wstring& path) {
    path.clear();
    if (subnodes.Find(nid) == nullptr) return false;
    // Names from the store's own prefix and a counter; a name that exists is never reused.
    if (m_spillPrefix.empty()) m_spillPrefix = NewGuidString();
    const std::wstring spillPath =
        GetTempFolderPath() + L"/" + m_spillPrefix + L"-" + std::to_wstring(++m_spillCounter) + L".Bin";
    platform::ReadWriteFile file;
    if (!file.Open(spillPath, platform::ReadWriteFile::Mode::CreateNew)) {
        NoteValueNotWhole(L"The property " + PropertyIdText(id) +
                          L" could not be read: its work file can't be made: " +
                          platform::SystemErrorText(file.LastError()));
        return false;
    }
    std::uint64_t ownSubnodeBid = 0;
    // A value larger than the store can hold, or than the work folder's allowance, is damage:
    // it is skipped rather than written. Either way, and when the work file can't take it, the
    // message's record says so.
    std::int64_t size = 0;
    int writeError = 0;
    const bool whole = AppendSubnodeData(nid, subnodes, file, ownSubnodeBid,
                                         std::min(ValueSizeLimit(), m_workBytesLeft), &size, &writeError);
    file.Close();
    if (!whole || size <= 0) {
        platform::DeleteFileAt(spillPath);
        if (!whole && writeError != 0)
            NoteValueNotWhole(L"The property " + PropertyIdText(id) + L" could not be read whole: " +
                              platform::SystemErrorText(writeError));
        else if (!whole)
            NoteValueNotWhole(L"The property " + PropertyIdText(id) +
                              L" was not read: it is larger than the store can hold");
        return false;
    }
    m_workBytesLeft -= static_cast<std::uint64_t>(size);
    path = spillPath;
    return true;
}

void CKRPstParcer::AddSubnodeValue(std::uint16_t id, std::uint16_t type, std::uint32_t nid,
                                   const CSubnodeList& subnodes, CSCPropertySet& set, int mode) {
    if (mode == kPcModeRow && id != propertycontext::kIdTransportHeaders) return;
    if (id == propertycontext::kIdAttachData) {
        // The data is read when the attachment is saved; the value names its subnode.
        std::uint8_t bytes[4];
        ByteWriter::Store(bytes, 0, nid, sizeof bytes);
        set.AddProperty(id, type, 4, bytes, std::wstring(), std::wstring());
        if (CSCPropertyData* value = LastAdded(set, id))
            value->m_reserved = CSCPropertyData::kSubnodeReference;
        return;
    }
    std::wstring path;
    if (SpillSubnodeValue(id, nid, subnodes, path))
        set.AddSpilledProperty(id, type, path, std::wstring(), std::wstring());
}

void CKRPstParcer::NoteValueNotWhole(const std::wstring& text) {
    m_errorText = text;
    // The first value's text stands for the message.
    if (m_valuesNotWhole.empty()) m_valuesNotWhole = text;
}

void CKRPstParcer::ReadPropertyContext(const HeapBlockList& blocks, const CSubnodeList& subnodes,
                                       CSCPropertySet& set, int mode) {
    const CHeapOnNode heap(blocks);
    std::vector<PcRecord> records;
    if (!propertycontext::ReadRecords(heap, m_attachmentSwitch == 1, records)) return;
    for (const PcRecord& record : records) {
        const PcValue value = propertycontext::LocateValue(heap, record);
        if (value.source == PcValue::Source::Bytes) {
            set.AddProperty(record.id, record.type, static_cast<std::uint32_t>(value.bytes.size()),
                            value.bytes.data(), std::wstring(), std::wstring());
        } else if (value.source == PcValue::Source::Subnode) {
            AddSubnodeValue(record.id, record.type, value.subnodeNid, subnodes, set, mode);
        }
    }
}

void CKRPstParcer::ReadPropertyContext(const std::uint8_t* data, std::size_t length,
                                       const CSubnodeList& subnodes, CSCPropertySet& set, int mode) {
    if (data == nullptr) return;
    const HeapBlockList blocks{std::vector<std::uint8_t>(data, data + length)};
    ReadPropertyContext(blocks, subnodes, set, mode);
}

void CKRPstParcer::ReadMessageProperties(std::uint64_t dataBid, const CSubnodeList& subnodes,
                                         CSCPropertySet& set) {
    HeapBlockList blocks;
    if (!ReadNodeDataBlocks(dataBid, blocks) || blocks.empty() || blocks.front().size() < kMinimumHeapData)
        return;
    ReadPropertyContext(blocks, subnodes, set, kPcModeInformation);
}
