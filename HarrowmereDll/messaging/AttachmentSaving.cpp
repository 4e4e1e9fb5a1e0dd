// Writes the data of a message's attachments to files: inline data as it stands, data held in a
// subnode of the attachment object through the subnode reader, with file names made unique in
// the target folder and, for subnode data, the attachment's times on the file.
//
// Only a value that the property reader marked as a subnode reference is followed into a
// subnode; any other value, however short, is the attachment's own data.
#include "HarrowmereDll/messaging/AttachmentSaving.h"

#include <algorithm>
#include <cerrno>

#include "HarrowmereDll/CKRPstParcer.h"
#include "HarrowmereDll/messaging/AttachmentNames.h"
#include "platform/Files.h"
#include "platform/SystemError.h"
#include "shared/CMessageInfo.h"
#include "shared/CSCAttachment.h"
#include "shared/FileHelpers.h"
#include "shared/PropertyIds.h"

namespace {

constexpr unsigned kSavedFilePermissions = 0666;  // before the umask
constexpr std::size_t kAttachmentsDecodedAhead = 32;
constexpr int kNameAttempts = 16;  // names tried when others take the free ones first

// The FILETIME of a time property; false when the property is missing.
bool TimeOf(const CSCPropertySet& properties, std::uint32_t id, std::uint64_t& fileTime) {
    const CSCPropertyData* value = properties.FindProperty(id);
    fileTime = 0;
    if (value == nullptr) return false;
    value->GetFileTime(fileTime);
    return true;
}

}  // namespace

std::uint64_t DataSubnodeId(const CSCPropertyData& data) {
    if (data.m_reserved == CSCPropertyData::kSubnodeReference)
        return static_cast<std::uint64_t>(data.GetLongLong());
    if (data.m_propertyType != proptype::kObject || data.m_length < 4) return 0;
    const auto bytes = data.Bytes();
    return static_cast<std::uint64_t>(bytes[0]) | static_cast<std::uint64_t>(bytes[1]) << 8 |
           static_cast<std::uint64_t>(bytes[2]) << 16 | static_cast<std::uint64_t>(bytes[3]) << 24;
}

bool SetSavedFileTimes(const std::wstring& path, std::uint64_t /*creationTime*/, std::uint64_t lastAccessTime,
                       std::uint64_t lastWriteTime) {
    // Linux file systems offer no way to set a file's creation (birth) time: only the access and
    // modification times are applied.
    if (!platform::PathExists(path)) return false;
    return platform::SetFileTimes(path, lastAccessTime, lastWriteTime);
}

std::wstring CKRPstParcer::SaveAttachment(const std::wstring& folder, CSCAttachment& attachment) {
    if (!m_attachmentsBeingSaved) {
        m_attachmentsBeingSaved = true;
        // The messages decoded ahead so far went without the blocks below their attachment
        // objects: the next message read sends them, with its own, in one batch.
        m_decodedAheadUntil = m_decodedAheadFrom;
    }
    DecodeAttachmentDataAhead(attachment);
    return WriteAttachment(folder, attachment);
}

std::wstring CKRPstParcer::WriteAttachment(const std::wstring& folder, CSCAttachment& attachment) {
    if (!attachment.m_properties) return {};
    const CSCPropertySet& properties = *attachment.m_properties;
    std::wstring name = properties.GetAttachmentFileName();
    if (name.empty()) return {};
    const std::wstring targetFolder = folder.empty() ? GetTempFolderPath() : folder;
    const CSCPropertyData* data = properties.FindProperty(propid::kAttachData);
    if (data == nullptr) return {};
    // An attached message is no stream of bytes: nothing is written, and the caller saves it as a
    // message of its own.
    if (data->m_propertyType == proptype::kObject &&
        properties.GetLong(propid::kAttachMethod) == attachmethod::kEmbeddedMessage)
        return {};
    // From here on the data is asked for: a save that does not write it whole says why, in the
    // error text and in the record, and leaves no file.
    attachment.m_text1.clear();
    const auto fail = [&](const std::wstring& text) {
        m_errorText = text;
        attachment.m_text1 = text;
        return std::wstring();
    };
    const std::wstring wanted = name;
    // In the folder the last file was made in, the name is tried as it is: the exclusive create
    // below finds it taken, and the folder gone, without looking either up first.
    const bool folderMadeBefore = targetFolder == m_attachmentFolder;
    std::wstring path = folderMadeBefore ? MakeFileNameToCreateForFile(targetFolder, name) : std::wstring();
    if (path.empty()) {
        name = wanted;
        path = MakeUniqueFileNameForFile(targetFolder, name);
    }
    if (path.empty()) {
        return fail(L"Can not save the attachment \"" + name + L"\": the folder \"" + targetFolder +
                    L"\" can't be used or the path would be too long");
    }
    platform::ReadWriteFile file;
    // The file is made only when its name is still free; a name taken meanwhile (by another
    // program) moves on to the next free one rather than writing over that file.
    const auto openOutput = [&] {
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            if (file.Open(path, platform::ReadWriteFile::Mode::CreateNew, kSavedFilePermissions)) {
                m_attachmentFolder = targetFolder;
                return true;
            }
            // A folder removed since the last file was made is made again, as any other is.
            const bool folderGone = file.LastError() == ENOENT && folderMadeBefore && attempt == 0;
            if (file.LastError() != EEXIST && !folderGone) break;
            std::wstring next = wanted;
            const std::wstring nextPath = MakeUniqueFileNameForFile(targetFolder, next);
            if (nextPath.empty()) break;
            path = nextPath;
            name = next;
        }
        fail(L"Can not create the file \"" + path + L"\" for the attachment \"" + wanted + L"\": " +
             platform::SystemErrorText(file.LastError()));
        return false;
    };
    const auto failCut = [&](int writeError) {
        file.Close();
        platform::DeleteFileAt(path);
        if (writeError == 0)
            return fail(L"The attachment \"" + name +
                        L"\" was not saved: its data is larger than the store can hold");
        return fail(L"The attachment \"" + name + L"\" could not be saved whole: " +
                    platform::SystemErrorText(writeError));
    };

    if (const std::uint64_t dataNid = DataSubnodeId(*data); dataNid != 0) {
        CSubnodeList subnodes;
        ReadSubnodeTree(attachment.m_subnodeBlockId, subnodes, false);
        if (!openOutput()) return {};
        std::uint64_t ownSubnodeBid = 0;
        // Data larger than the store can hold is damage (a data tree naming one block over and
        // over): the attachment is not saved rather than filling the disk.
        const bool intoWorkFolder = folder.empty();
        const std::uint64_t limit =
            intoWorkFolder ? std::min(ValueSizeLimit(), m_workBytesLeft) : ValueSizeLimit();
        std::int64_t size = 0;
        int writeError = 0;
        if (!AppendSubnodeData(dataNid, subnodes, file, ownSubnodeBid, limit, &size, &writeError))
            return failCut(writeError);
        if (size <= 0) return {};
        if (intoWorkFolder) m_workBytesLeft -= static_cast<std::uint64_t>(size);
        // The times go on through the open file: the path is not looked up again. Linux file
        // systems offer no way to set a creation time, so the modification time stands for both.
        std::uint64_t creation = 0;
        std::uint64_t modification = 0;
        if (TimeOf(properties, propid::kCreationTime, creation) &&
            TimeOf(properties, propid::kLastModificationTime, modification)) {
            file.SetTimes(modification, modification);
        }
        return path;
    }

    if (!openOutput()) return {};
    const auto bytes = data->Bytes();
    if (!bytes.empty() && !file.WriteAt(0, bytes.data(), bytes.size()))
        return failCut(file.LastError() != 0 ? file.LastError() : EIO);
    file.Close();
    return path;
}

int CKRPstParcer::SaveAllAttachments(CMessageInfo& info, const std::wstring& folder) {
    if (!info.m_attachments || !info.m_attachments->m_attachments) return 0;
    const CSCAttachmentPointerList& attachments = *info.m_attachments->m_attachments;
    // A record other than the one read last has its attachments' data decoded ahead all the same.
    const auto remembered = [&](const CSCAttachment& attachment) {
        return std::ranges::any_of(m_attachmentsRead, [&](const AttachmentIds& ids) {
            return ids.nid == attachment.m_subnodeId && ids.subnodeBid == attachment.m_subnodeBlockId;
        });
    };
    if (!attachments.empty() && !remembered(*attachments.front())) RememberAttachments(*info.m_attachments);
    int written = 0;
    for (const auto& attachment : attachments) {
        if (ShouldStop()) break;
        attachment->m_savedFilePath = SaveAttachment(folder, *attachment);
        if (!attachment->m_savedFilePath.empty()) ++written;
    }
    return written;
}

void CKRPstParcer::RememberAttachments(const CSCAttachmentList& list) {
    m_attachmentsRead.clear();
    m_attachmentsAheadFrom = m_attachmentsAheadUntil = 0;
    if (!list.m_attachments) return;
    for (const auto& attachment : *list.m_attachments) {
        const CSCPropertyData* data =
            attachment->m_properties ? attachment->m_properties->FindProperty(propid::kAttachData) : nullptr;
        m_attachmentsRead.push_back({attachment->m_subnodeId, attachment->m_subnodeBlockId,
                                     data == nullptr ? 0 : DataSubnodeId(*data)});
    }
}

void CKRPstParcer::DecodeAttachmentDataAhead(const CSCAttachment& attachment) {
    if (!DecodesThroughHelper()) return;
    const auto found = std::ranges::find_if(m_attachmentsRead, [&](const AttachmentIds& ids) {
        return ids.nid == attachment.m_subnodeId && ids.subnodeBid == attachment.m_subnodeBlockId;
    });
    if (found == m_attachmentsRead.end() || found->dataNid == 0) return;
    const auto at = static_cast<std::size_t>(found - m_attachmentsRead.begin());
    if (at >= m_attachmentsAheadFrom && at < m_attachmentsAheadUntil) return;
    std::vector<std::uint64_t> ahead;
    std::size_t next = at;
    for (; next < m_attachmentsRead.size() && next < at + kAttachmentsDecodedAhead; ++next) {
        const AttachmentIds& ids = m_attachmentsRead[next];
        if (const std::uint64_t bid = ids.dataNid == 0 ? 0 : AttachmentDataBid(ids.subnodeBid, ids.dataNid))
            ahead.push_back(bid);
    }
    m_attachmentsAheadFrom = at;
    m_attachmentsAheadUntil = next;
    PrefetchDecodedBlocks(ahead);
}

std::uint64_t CKRPstParcer::AttachmentDataBid(std::uint64_t subnodeBid, std::uint64_t dataNid) {
    CSubnodeList subnodes;
    ReadSubnodeTree(subnodeBid, subnodes, false);
    const SubnodeEntry* entry = subnodes.Find(dataNid);
    return entry == nullptr ? 0 : entry->dataBid;
}

std::wstring CKRPstParcer::SaveAttachmentForPreview(const std::wstring& folder, CSCAttachment& attachment) {
    if (!attachment.m_properties) return {};
    if (!IsPreviewImageName(attachment.m_properties->GetAttachmentFileName())) return {};
    return WriteAttachment(folder, attachment);
}

void CKRPstParcer::SetAttachmentFileTimes(CSCAttachment& attachment) {
    if (attachment.m_savedFilePath.empty() || !platform::PathExists(attachment.m_savedFilePath)) return;
    if (!attachment.m_properties) return;
    std::uint64_t modification = 0;
    std::uint64_t creation = 0;
    // Without a modification time there is nothing to apply to the file's access and write times.
    if (!TimeOf(*attachment.m_properties, propid::kLastModificationTime, modification)) return;
    TimeOf(*attachment.m_properties, propid::kCreationTime, creation);
    SetSavedFileTimes(attachment.m_savedFilePath, creation, modification, modification);
}
