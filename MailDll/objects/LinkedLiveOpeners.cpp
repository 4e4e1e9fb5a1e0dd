// The mail objects linked into a program together with the live back-ends use those directly.
#include "MailDll/objects/LiveOpenersOfObjects.h"

namespace mailobj {

const live::LiveOpeners& LiveOpenersOfObjects() { return live::LinkedLiveOpeners(); }

}  // namespace mailobj
