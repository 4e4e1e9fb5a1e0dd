#include "platform/HeapReuse.h"

#include <malloc.h>

namespace platform {

void KeepFreedHeapForReuse() {
    constexpr int kHeapBlockBytes = 4 << 20;
    constexpr int kKeptTopBytes = 8 << 20;
    ::mallopt(M_MMAP_THRESHOLD, kHeapBlockBytes);
    ::mallopt(M_TRIM_THRESHOLD, kKeptTopBytes);
}

}  // namespace platform
