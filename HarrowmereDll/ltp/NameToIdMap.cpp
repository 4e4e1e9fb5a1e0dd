// The parser's name-to-id map: reads node 0x61 once per folder read and gives the named
// properties of a message record their property set, numeric name and string name.
//
// Validated here: each stream is taken from the first property with its id, inline or from its
// spill file; a stream that can't be read is skipped and the others are still read.
#include "HarrowmereDll/CKRPstParcer.h"
#include "HarrowmereDll/ltp/NamedPropertyMap.h"
#include "platform/Files.h"
#include "shared/CMessageInfo.h"

namespace {

constexpr std::uint64_t kNameToIdMapNid = 0x61;

// The bytes of the first value with the id: its own bytes, else its spill file's contents.
std::vector<std::uint8_t> StreamBytes(const CSCPropertySet& set, std::uint16_t id) {
    const CSCPropertyData* value = set.FindProperty(id);
    if (value == nullptr) return {};
    const auto bytes = value->Bytes();
    if (!bytes.empty()) return {bytes.begin(), bytes.end()};
    std::uint32_t length = 0;
    const auto buffer = value->ReadSpillFile(length);
    if (!buffer) return {};
    return {buffer.get(), buffer.get() + length};
}

// Deletes the spill files of the set's tagged values.
void DeleteSpillFiles(const CSCPropertySet& set) {
    if (!set.m_tagList) return;
    for (const auto& value : *set.m_tagList)
        if (!value->m_spillFilePath.empty()) platform::DeleteFileAt(value->m_spillFilePath);
}

}  // namespace

void CKRPstParcer::ReadNameToIdMap() {
    std::uint64_t dataBid = 0;
    std::uint64_t subnodeBid = 0;
    if (!ShouldStop()) WalkNbt(m_nbtRoot, kNameToIdMapNid, true, dataBid, subnodeBid);
    if (dataBid == 0) return;

    CSubnodeList subnodes;
    ReadSubnodeTree(subnodeBid, subnodes, false);
    // The map's blocks go to the decoder in one batch with those of the folders read next.
    std::vector<std::uint64_t> ahead{dataBid};
    AppendSubnodeBlocks(subnodes, ahead);
    for (std::size_t i = 0; i < m_folderEntries.size() && ahead.size() < BlocksPerBatch(); ++i)
        ahead.push_back(m_folderEntries[i].dataBid);
    PrefetchDecodedBlocks(ahead);
    CSCPropertySet streams;
    ReadMessageProperties(dataBid, subnodes, streams);

    const std::vector<std::uint8_t> guidStream = StreamBytes(streams, nameid::kGuidStreamId);
    const std::vector<std::uint8_t> stringStream = StreamBytes(streams, nameid::kStringStreamId);
    const std::vector<std::uint8_t> entryStream = StreamBytes(streams, nameid::kEntryStreamId);
    DeleteSpillFiles(streams);

    std::vector<std::wstring> guids;
    ReadNameidGuidStream(guidStream, guids);
    ReadNameidEntryStream(entryStream, guids, stringStream, m_namedProperties);
}

void CKRPstParcer::MapNamedProperties(CMessageInfo& record) {
    if (!record.m_properties || !record.m_properties->m_namedList) return;
    for (const auto& named : *record.m_properties->m_namedList) {
        if (!named->m_value) continue;
        const NamedPropertyEntry* entry = m_namedProperties.Find(named->m_value->m_propertyId);
        if (entry == nullptr) {
            named->m_numericName = 0;
            continue;
        }
        named->m_numericName = static_cast<std::int32_t>(entry->nameKey);
        named->m_guidText = entry->guidText;
        named->m_nameText = entry->nameText;
    }
}
