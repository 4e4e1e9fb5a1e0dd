#!/usr/bin/env bash
# The mutation sweep once more with ThreadSanitizer: the library, the block decoder and the
# walker are built with -fsanitize=thread (in build-tsan) and the same 1000 mutations are walked
# side by side; then the mail objects' tests, whose writer threads save messages in every format
# at once, and the export's concurrent tests (the writer slots, thirty imports into one target
# helper). Fails when the sweep or the tests fail or when any of these programs reported a race.
#
#   scripts/tsan-sweep.sh [mutations]
#   scripts/tsan-sweep.sh --build-only
set -euo pipefail
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  cat <<'HELP'
Usage: scripts/tsan-sweep.sh [MUTATIONS] | --build-only

Builds the store walker, the mutation sweep and the concurrent tests with ThreadSanitizer in
build-tsan, walks MUTATIONS mutations of the store fixtures (1000 when not given) side by side,
then runs the mail objects' tests and the export's concurrent tests. It fails when the sweep or a
test fails or when any of them reported a race. It does not install the dependencies. With
--build-only it builds those programs and runs none (scripts/test.sh builds them while other
tests run).
HELP
  exit 0
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
build_only=""
if [ "${1:-}" = "--build-only" ]; then
  build_only=yes
  shift
fi
mutations="${1:-1000}"
build="$root/build-tsan"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUINTARO_TSAN=ON \
  -DQUINTARO_TEST_HOOKS=ON >/dev/null
cmake --build "$build" --target storewalk store_sweep mail_objects_tests app_export_tests --parallel "$(nproc)"
[ -z "$build_only" ] || exit 0

reports="$(mktemp -d "${TMPDIR:-/tmp}/quintaro-tsan.XXXXXX")"
trap 'rm -rf "$reports"' EXIT
status=0
TSAN_OPTIONS="log_path=$reports/report" \
  "$build/tests/sweep/store_sweep" --walker "$build/bench/storewalk" --fixtures "$root/tests/data/stores" \
  --mutations "$mutations" || status=$?
# GLib's slice allocator hands memory between threads in a way the sanitizer can't follow;
# plain malloc shows the same code to it.
G_SLICE=always-malloc TSAN_OPTIONS="log_path=$reports/report" "$build/tests/MailDll/mail_objects_tests" \
  >/dev/null || status=$?
TSAN_OPTIONS="log_path=$reports/report" "$build/tests/app/export/app_export_tests" \
  --gtest_filter='WorkerSlotPool.*:LiveItemWriter.*:RdoStoreHelper.Concurrent*' >/dev/null || status=$?
# The block decoder outlives the walkers for a moment after the sweep asked it to end.
sleep 2
if compgen -G "$reports/report*" >/dev/null; then
  echo "ThreadSanitizer reports:"
  cat "$reports"/report*
  status=1
fi
exit "$status"
