#include "platform/ResourceLimits.h"

#include <sys/resource.h>

#include <algorithm>

namespace platform {

namespace {

void RaiseSoftLimit(int resource, rlim_t wanted) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0) return;
    const rlim_t target = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    if (limit.rlim_cur != RLIM_INFINITY && (target == RLIM_INFINITY || limit.rlim_cur < target)) {
        limit.rlim_cur = target;
        ::setrlimit(resource, &limit);
    }
}

}  // namespace

void RaiseOwnSoftLimits() {
    for (const int resource : {RLIMIT_CPU, RLIMIT_AS, RLIMIT_DATA, RLIMIT_FSIZE}) {
        RaiseSoftLimit(resource, RLIM_INFINITY);
    }
    RaiseSoftLimit(RLIMIT_NOFILE, 1024);
}

}  // namespace platform
