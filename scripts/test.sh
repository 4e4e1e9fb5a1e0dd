#!/usr/bin/env bash
# Installs the dependencies, builds, and runs every test twice: in the normal build and in a
# build with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer; then walks the
# mutation sweep once more with ThreadSanitizer. Each sanitizer build is made while the tests
# before it run, at the lowest priority, so that it takes only the processors they leave idle.
set -euo pipefail
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  cat <<'HELP'
Usage: scripts/test.sh

Installs the dependencies, builds everything with the test hooks in build and runs every test
there, then does the same in build-asan with AddressSanitizer, LeakSanitizer and
UndefinedBehaviorSanitizer, and last walks the mutation sweep with ThreadSanitizer
(scripts/tsan-sweep.sh, in build-tsan). The sanitizer builds are made while the tests before them
run, at the lowest priority. It fails when any build or test fails. CI runs it.
HELP
  exit 0
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"

logs="$(mktemp -d "${TMPDIR:-/tmp}/quintaro-test.XXXXXX")"
background=()
# Stops the builds still running in the background (each leads a process group of its own) when
# the script ends early.
stop_background() {
  local pid
  for pid in ${background[@]+"${background[@]}"}; do
    kill -- "-$pid" 2>/dev/null || true
  done
  rm -rf "$logs"
}
trap stop_background EXIT

# build_behind NAME COMMAND...: starts a build at the lowest priority in the background, its
# output kept in a log; sets built_by to its process.
build_behind() {
  local name="$1"
  shift
  setsid nice -n 19 "$@" >"$logs/$name" 2>&1 </dev/null &
  built_by=$!
  background+=("$built_by")
}

# await_build NAME PID: waits for a build started with build_behind; shows its output and fails
# when it failed.
await_build() {
  local status=0 pid running=()
  wait "$2" || status=$?
  for pid in "${background[@]}"; do
    [ "$pid" = "$2" ] || running+=("$pid")
  done
  background=(${running[@]+"${running[@]}"})
  if [ "$status" -ne 0 ]; then
    echo "The $1 build failed:" >&2
    tail -100 "$logs/$1" >&2
    exit 1
  fi
}

"$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUINTARO_TEST_HOOKS=ON
build_behind sanitizer "$root/scripts/build.sh" build-asan -DCMAKE_BUILD_TYPE=Debug -DQUINTARO_SANITIZE=ON \
  -DQUINTARO_TEST_HOOKS=ON
asan_build=$built_by
(cd "$root/build" && ctest --output-on-failure --parallel "$(nproc)")

await_build sanitizer "$asan_build"
build_behind ThreadSanitizer "$root/scripts/tsan-sweep.sh" --build-only
tsan_build=$built_by
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure --parallel "$(nproc)")

await_build ThreadSanitizer "$tsan_build"
"$root/scripts/tsan-sweep.sh" 300
