// Writes a message as a vCard 4.0 for an address book. A contact item becomes the contact's
// card; a distribution list becomes a group card with its SMTP members; any other item (an
// e-mail, a post, an appointment, a task, a journal entry, a note) becomes the card of its
// sender, so that the file still opens in an address book. Contact and group cards carry the
// item's last modification time and, where the item has a search key or record key, a UID that
// stays the same each time the item is saved.
#pragma once

#include <string>

#include "MailDll/message/MailMessage.h"

namespace contact {

// The card in UTF-8 with CRLF line ends; false with the error text when it can't be made.
bool WriteVCard(const mail::MailMessage& message, std::string& out, std::wstring& errorText);
// Writes the card to a new file at the path; false with the error text when it can't be made.
bool WriteVCardFile(const mail::MailMessage& message, const std::wstring& path, std::wstring& errorText);

}  // namespace contact
