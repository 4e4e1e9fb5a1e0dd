// Free helpers of the attachment saving (the saving itself is part of the parser object).
#pragma once

#include <cstdint>
#include <string>

class CSCPropertyData;

// Applies FILETIME values (100-ns intervals since 1601-01-01 UTC) to a saved file: the last
// access and last write times. Linux keeps no settable creation time, so the creation time is
// accepted and not applied. False when the file does not exist or its times can't be set.
bool SetSavedFileTimes(const std::wstring& path, std::uint64_t creationTime, std::uint64_t lastAccessTime,
                       std::uint64_t lastWriteTime);

// The node id of the subnode that holds an attachment's data (PR_ATTACH_DATA_BIN or _OBJ), or 0
// when the value holds the data itself: a value the property reader marked as a subnode
// reference, or an object, whose value starts with the id of its subnode.
std::uint64_t DataSubnodeId(const CSCPropertyData& data);
