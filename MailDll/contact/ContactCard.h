// The vCard lines of a contact item: its names, organisation, e-mail addresses, telephone
// numbers, postal addresses, web and messaging addresses, dates, gender, categories, photo
// and notes, each taken from where contact items keep it.
#pragma once

#include <string>

#include "MailDll/contact/VCardLines.h"
#include "MailDll/message/MailMessage.h"

namespace contact {

// The name a contact is shown by: its display name, else the name it is filed under, else
// its given name and surname, else its subject.
std::wstring ContactDisplayName(const mail::PropertyBag& properties);
// Adds every line the contact has a value for, FN always.
void AddContactLines(const mail::MailMessage& message, VCardLines& lines);

}  // namespace contact
