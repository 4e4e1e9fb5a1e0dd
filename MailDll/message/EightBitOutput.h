// Texts of a message written in 8-bit form (an ANSI message file or store): each message's texts,
// with those of its recipients and attachments, in the message's own code page, which the
// message then names; a character the code page can't hold becomes "?".
#pragma once

#include <optional>

#include "MailDll/message/MailMessage.h"

namespace mail {

// The iconv name of the code page; the ANSI code page's when the number names none we write.
std::string EightBitCodePageName(int codePage);
// UTF-16LE text as 8-bit text in the code page.
Bytes NarrowText(const Bytes& utf16, int codePage);
// 8-bit text in the code page as UTF-16LE text.
Bytes WidenText(const Bytes& eightBit, int codePage);
// The internet code page an 8-bit output gives the message: the code page its texts are written
// in, unless its HTML body holds 8-bit bytes, which stay in the code page the message names for
// them (none: the message keeps its own).
std::optional<int> EightBitInternetCodePage(const PropertyBag& properties, int codePage);

}  // namespace mail
