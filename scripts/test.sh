#!/usr/bin/env bash
# Installs the dependencies, builds, and runs every test twice: in the normal build and in a
# build with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer; then walks the
# mutation sweep once more with ThreadSanitizer.
set -euo pipefail
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  cat <<'HELP'
Usage: scripts/test.sh

Installs the dependencies, builds everything with the test hooks in build and runs every test
there, then does the same in build-asan with AddressSanitizer, LeakSanitizer and
UndefinedBehaviorSanitizer, and last walks the mutation sweep with ThreadSanitizer
(scripts/tsan-sweep.sh, in build-tsan). It fails when any test fails. CI runs it.
HELP
  exit 0
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"

"$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUINTARO_TEST_HOOKS=ON
(cd "$root/build" && ctest --output-on-failure --parallel "$(nproc)")

"$root/scripts/build.sh" build-asan -DCMAKE_BUILD_TYPE=Debug -DQUINTARO_SANITIZE=ON -DQUINTARO_TEST_HOOKS=ON
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure --parallel "$(nproc)")

"$root/scripts/tsan-sweep.sh" 300
