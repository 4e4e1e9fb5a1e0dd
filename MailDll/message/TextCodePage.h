// The code page of a message's 8-bit texts, and their conversion to UTF-16. A message file or
// store written in 8-bit form holds its texts in the code page of the machine that wrote it; the
// message names it in its message code page, else its locale says it, else its internet code
// page does when that is an 8-bit Windows code page.
#pragma once

#include <cstdint>
#include <optional>

#include "MailDll/message/MailMessage.h"

namespace mail {

// The code page the message names for its 8-bit texts; none when it names none.
std::optional<int> NamedEightBitCodePage(const PropertyBag& properties);
// The code page the message's 8-bit texts are in; `inherited` (an enclosing message's, or the
// store's) when the message names none, and the ANSI code page when that is 0 too.
int EightBitCodePage(const PropertyBag& properties, int inherited);
// True when a value of the message, its recipients or its attachments is 8-bit text.
bool HasEightBitText(const MailMessage& message);
// Turns every 8-bit text value of the message, its recipients and its attachments (not of its
// attached messages) into UTF-16 text, read in the code page; the text and HTML bodies in the
// message's internet code page where it names an 8-bit one. Bytes the code page does not define
// are read in the ANSI code page instead.
void WidenEightBitText(MailMessage& message, int codePage);

}  // namespace mail
