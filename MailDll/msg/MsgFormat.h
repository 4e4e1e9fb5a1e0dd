// Names and sizes of the message file layout: a message's properties in its property stream
// (a header, then one 16-byte entry per property), values that do not fit an entry in streams of
// their own, recipients and attachments in storages of their own, an attached message in a storage
// of its attachment, and the named property map in a storage at the top.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace msg {

inline constexpr wchar_t kPropertiesStream[] = L"__properties_version1.0";
inline constexpr wchar_t kNameIdStorage[] = L"__nameid_version1.0";
inline constexpr wchar_t kEmbeddedMessageStorage[] = L"__substg1.0_3701000D";
inline constexpr wchar_t kRecipientPrefix[] = L"__recip_version1.0_#";
inline constexpr wchar_t kAttachmentPrefix[] = L"__attach_version1.0_#";

// Property stream headers.
inline constexpr std::size_t kTopLevelHeaderSize = 32;
inline constexpr std::size_t kEmbeddedHeaderSize = 24;
inline constexpr std::size_t kChildHeaderSize = 8;  // recipients and attachments
inline constexpr std::size_t kEntrySize = 16;
inline constexpr std::uint32_t kFlagsReadableWritable = 0x00000006;
inline constexpr std::uint32_t kObjectSize = 0xFFFFFFFF;  // the size of an attached message's entry

// A file holds at most this many recipient and attachment storages each.
inline constexpr std::size_t kMaxChildren = 2048;

// Property tag 0x37010102 or 0x3701000D: the attachment's data, or its attached message.
inline constexpr std::uint32_t kTagAttachDataObject = 0x3701000D;
inline constexpr std::uint32_t kStoreUnicodeOk = 0x00040000;  // in PR_STORE_SUPPORT_MASK

// "__recip_version1.0_#0000000A" for 10.
std::wstring RecipientStorageName(std::size_t index);
std::wstring AttachmentStorageName(std::size_t index);
// "__substg1.0_0037001F": where a value that does not fit its entry lives.
std::wstring ValueStreamName(std::uint16_t id, std::uint16_t type);
// "__substg1.0_8003101F-00000002": the third value of a multi-valued string or binary.
std::wstring MultiValueStreamName(std::uint16_t id, std::uint16_t type, std::size_t index);

}  // namespace msg
