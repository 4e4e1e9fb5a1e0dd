// A GMime part whose content stream is already in the part's transfer encoding with every line
// ended by CRLF, as base64 from NewBase64ReadStream is. Written with CRLF line ends (as every
// message of this library is), its content is copied to the message as it stands: GMime's own
// part sends it through a line-end filter that looks at every byte again (over a third of the
// time to write a message with attachments) and changes none of them. Written any other way, it
// is written as GMime's part is.
#pragma once

#include <gmime/gmime.h>

namespace mime {

// A new part of the content type, with no content yet (set it and its encoding as on any part).
GMimePart* NewEncodedPart(const char* type, const char* subtype);

}  // namespace mime
