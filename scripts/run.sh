#!/usr/bin/env bash
# Installs the dependencies, builds the programs in build-run and starts the main program (it
# needs a desktop: without a display it says so in one line and ends with a non-zero status).
set -euo pipefail
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  cat <<'HELP'
Usage: scripts/run.sh

Installs the dependencies, builds the programs (without the test suites and the test hooks) in
build-run, and starts the main program, build-run/app/QuintaroHarrowmere. It needs a desktop:
without a display the program says so in one line and ends with status 1. Later runs build only
what changed. The program takes no arguments: stores are added in its window.
HELP
  exit 0
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
# A folder of its own: the test build (scripts/test.sh, in build) has the test hooks on, and
# sharing one folder would rebuild most of the project at each switch.
"$root/scripts/build.sh" build-run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUINTARO_TEST_HOOKS=OFF \
  -DQUINTARO_BUILD_TESTS=OFF
exec "$root/build-run/app/QuintaroHarrowmere" "$@"
