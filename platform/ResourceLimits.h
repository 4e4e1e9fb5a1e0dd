// Resource limits a long-lived helper program sets for itself. A program started by another
// inherits its starter's limits, which may have been lowered for the starter alone (a CPU-time
// or memory bound on a short task); the helper raises each soft limit it depends on back to the
// hard limit. Hard limits can't be raised by an unprivileged process and still bind.
#pragma once

namespace platform {

// Raises the soft limits on CPU time, address space, data size and file size to their hard
// limits, and the open-file limit to at least 1024 where the hard limit allows it.
void RaiseOwnSoftLimits();

}  // namespace platform
