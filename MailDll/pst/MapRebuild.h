// Rebuilding the allocation maps of a store whose header marks them invalid (a process was cut
// off between its first allocation and the end of a commit). What the committed store uses is
// taken from its two B-trees: every page of both trees and every block the block B-tree lists
// (its offset and its stored size, the data with its trailer rounded up to 64 bytes), besides the
// map pages themselves; everything else up to the header's file end is free. Memory stays flat
// however large the file: the trees are walked once per window of ranges, and only the window's
// bitmap is held. Nothing is written until every window passed its checks.
#pragma once

#include <cstdint>
#include <string>

#include "MailDll/pst/DiskFile.h"
#include "MailDll/pst/HeaderWriter.h"
#include "MailDll/pst/StoreForm.h"

namespace pst {

// Ranges walked per pass: about 500 MB of file, a 1 MB bitmap.
inline constexpr std::uint64_t kRebuildWindowRanges = 2048;

// Rebuilds the maps of the store in `file` as the header's roots and file end give it. First every
// window is checked: a damaged tree page, a block entry whose size can't be, a page or block
// outside the file's data space or over a map page, or two that overlap make it return false with
// a text, having written nothing. Then the file is cut back (or extended) to the end of the last
// range reached, and every AMap, PMap, FMap and FPMap page is written as a store of that size has
// them (PMaps and FPMaps claim no free page, FMap bytes give each AMap's longest free run); the
// caller syncs and writes the header. `freeBytes` gets the free bytes the AMaps show. False with a
// text also when writing fails (the header still marks the maps invalid then).
bool RebuildMaps(DiskFile& file, const StoreForm& form, const HeaderFields& header, std::uint64_t& freeBytes,
                 std::string& errorText, std::uint64_t windowRanges = kRebuildWindowRanges);

}  // namespace pst
