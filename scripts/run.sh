#!/usr/bin/env bash
# Installs the dependencies, builds everything and starts the main program (it needs a desktop:
# without a display it says so in one line and ends with a non-zero status).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUINTARO_TEST_HOOKS=OFF
exec "$root/build/app/QuintaroHarrowmere" "$@"
