// Builds a message from a filled message record as the parser library hands it over: the
// record's properties (named ones by their property set and name), its recipients, and its
// attachments with their data taken from the files they were saved to; an attached message is
// read from the message file it was saved as (without one, its attachment becomes a by-value one
// of whatever it has). Values that the record spilled to work files are read back from there.
#pragma once

#include <string>

#include "MailDll/message/MailMessage.h"

class CMessageInfo;
class CSCPropertySet;

namespace mail {

// A record whose holders are null gives an empty message.
MailMessage MessageFromRecord(const CMessageInfo& record);
// Why the record can't give the whole message: the parser library's text for a value it could
// not read whole, else that of the first attachment whose save did not write its data whole;
// empty when neither happened.
std::wstring RecordNotWholeText(const CMessageInfo& record);
// The properties of one property set of a record (a message's, a recipient's or an attachment's).
PropertyBag BagFromRecord(const CSCPropertySet& properties);

}  // namespace mail
