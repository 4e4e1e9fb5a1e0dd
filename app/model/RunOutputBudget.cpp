// The allowance of one run of saves or exports out of one store, and the bytes of its records.
#include "app/model/RunOutputBudget.h"

#include "app/model/MainFileHelpers.h"
#include "platform/Files.h"
#include "shared/CMessageInfo.h"

namespace {

// A length of 0 with a spill path means the bytes lie in a file, so the size of that file is
// counted; otherwise m_length is taken as it stands.
std::uint64_t ValueBytes(const CSCPropertyData* value) {
    if (value == nullptr) return 0;
    if (value->m_length == 0 && !value->m_spillFilePath.empty())
        return CRunOutputBudget::FileBytes(value->m_spillFilePath);
    return value->m_length;
}

// Adds up the tagged and the named values; a null set or list adds nothing, so a partly filled
// record can be counted.
std::uint64_t SetBytes(const CSCPropertySet* properties) {
    if (properties == nullptr) return 0;
    std::uint64_t bytes = 0;
    if (properties->m_tagList) {
        for (const auto& value : *properties->m_tagList) bytes += ValueBytes(value.get());
    }
    if (properties->m_namedList) {
        for (const auto& named : *properties->m_namedList) bytes += ValueBytes(named->m_value.get());
    }
    return bytes;
}

}  // namespace

// A store of 1 MiB gets 64 + 4 = 68 MiB, or 64 * 16 + 4 = 1028 MiB with compressed blocks.
CRunOutputBudget::CRunOutputBudget(std::uint64_t storeFileBytes, bool compressedBlocks)
    : m_allowance(kRepeats * (compressedBlocks ? kCompressionBound : 1) * storeFileBytes + kFloorBytes) {}

CRunOutputBudget CRunOutputBudget::ForStoreFile(const std::wstring& storePath) {
    // The header's version: 35 and above for the 4 KiB-page layout.
    constexpr std::int64_t kVersionOffset = 10;
    constexpr std::uint16_t kFirstFourKVersion = 35;
    // Both bytes start at zero, so a file that can't be opened stays below 35 and is treated as
    // uncompressed.
    std::uint8_t version[2] = {};
    platform::ReadWriteFile file;
    if (file.Open(storePath, platform::ReadWriteFile::Mode::OpenForReading))
        file.ReadAt(kVersionOffset, version, sizeof version);
    // Low byte first: the bytes 36 and 0 give 36, which selects the 4 KiB-page layout.
    const bool fourK = (version[0] | version[1] << 8) >= kFirstFourKVersion;
    return CRunOutputBudget(FileBytes(storePath), fourK);
}

std::wstring CRunOutputBudget::ExhaustedText() const {
    return L"Not read: the store's data repeats itself, and this run has read " +
           std::to_wstring(m_allowance) + L" bytes from it, more than the store can hold.";
}

std::uint64_t CRunOutputBudget::RecordBytes(const CMessageInfo& record) {
    std::uint64_t bytes = SetBytes(record.m_properties.get());
    if (record.m_recipients && record.m_recipients->m_recipients) {
        for (const auto& recipient : *record.m_recipients->m_recipients) {
            if (recipient) bytes += SetBytes(recipient->m_properties.get());
        }
    }
    if (record.m_attachments && record.m_attachments->m_attachments) {
        for (const auto& attachment : *record.m_attachments->m_attachments) {
            if (!attachment) continue;
            bytes += SetBytes(attachment->m_properties.get());
            if (!attachment->m_savedFilePath.empty()) bytes += FileBytes(attachment->m_savedFilePath);
        }
    }
    return bytes;
}

std::uint64_t CRunOutputBudget::FileBytes(const std::wstring& path) {
    const std::int64_t size = GetFileSizeByName(path);
    // A size that isn't positive becomes 0; cast unchecked, -1 would turn into the largest 64-bit
    // number and use up the allowance at once.
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}
