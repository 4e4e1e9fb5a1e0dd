#!/usr/bin/env bash
# Installs the dependencies, builds everything and starts the main program.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUINTARO_TEST_HOOKS=OFF
if [ -x "$root/build/app/QuintaroHarrowmere" ]; then
  exec "$root/build/app/QuintaroHarrowmere" "$@"
fi
echo "Built the store-parser library and the block decoder program (build/HarrowmereDll/)."
echo "The main program QuintaroHarrowmere is not part of the build yet, so there is nothing to start."
