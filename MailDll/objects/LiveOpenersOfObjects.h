// The live back-ends the mail objects log on through. A program that links the mail objects links
// the back-ends too and gets them directly; the mail-store library loads them from their own
// library at the first live log-on.
#pragma once

#include "MailDll/live/LiveOpeners.h"

namespace mailobj {

// platform::DispatchException with a plain text when the back-ends can't be had.
const live::LiveOpeners& LiveOpenersOfObjects();

}  // namespace mailobj
