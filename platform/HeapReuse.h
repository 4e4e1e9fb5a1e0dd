// How a program's heap gives freed memory back. Saving a message takes and frees blocks of up to a
// few megabytes for each message (its attachments' data, write buffers). By default a freed block
// of more than 128 KiB, and a free top of the heap of more than 128 KiB, go back to the system at
// once, so the next message's blocks are fresh pages, each a page fault when first written (5 to
// 60 microseconds apiece on a busy virtual machine: more than the copying itself). A program that
// saves keeps them for reuse instead, within a bound.
#pragma once

namespace platform {

// Blocks under 4 MiB come from the heap, and up to 8 MiB free at the heap's top is kept for the
// next blocks rather than given back. Called once, early in main.
void KeepFreedHeapForReuse();

}  // namespace platform
