// The vCard lines of a distribution list: a group card whose members are the SMTP addresses of
// the list's one-off member entries. A vCard member has no name of its own, so the names of the
// members (and those without an SMTP address) are listed in the note after the list's own notes.
#pragma once

#include "MailDll/contact/VCardLines.h"
#include "MailDll/message/MailMessage.h"

namespace contact {

// Adds KIND, FN, the members and the note.
void AddGroupLines(const mail::MailMessage& message, VCardLines& lines);

}  // namespace contact
