#!/usr/bin/env bash
# Installs the dependencies, builds the programs in build-run and starts the main program (it
# needs a desktop: without a display it says so in one line and ends with a non-zero status).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
# A folder of its own: the test build (scripts/test.sh, in build) has the test hooks on, and
# sharing one folder would rebuild most of the project at each switch.
"$root/scripts/build.sh" build-run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUINTARO_TEST_HOOKS=OFF \
  -DQUINTARO_BUILD_TESTS=OFF
exec "$root/build-run/app/QuintaroHarrowmere" "$@"
