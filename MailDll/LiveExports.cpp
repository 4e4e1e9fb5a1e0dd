// The library of the live back-ends, which the mail-store library loads at the first live log-on:
// its one export gives the back-ends' openers.
#include "MailDll/live/LiveOpeners.h"

extern "C" __attribute__((visibility("default"))) const live::LiveOpeners* QuintaroLiveOpeners() {
    return &live::LinkedLiveOpeners();
}
