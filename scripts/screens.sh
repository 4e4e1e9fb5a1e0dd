#!/usr/bin/env bash
# Starts the main window under a virtual X server, adds fixture stores through the real dialogs
# and saves screenshots of the main window (also at four window sizes), the add dialog, a progress
# dialog, the close dialog and the About dialog as PNG files in build/screens/.
set -euo pipefail
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  cat <<'HELP'
Usage: scripts/screens.sh

Builds the test build (in build, with the test hooks), starts the main window under a virtual X
server, adds fixture stores through the real dialogs and saves screenshots of the windows and
dialogs as PNG files in build/screens. It does not install the dependencies: run
scripts/install-deps.sh first on a new machine.
HELP
  exit 0
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUINTARO_TEST_HOOKS=ON >/dev/null
out="$root/build/screens"
mkdir -p "$out"
QUINTARO_SCREENSHOT_DIR="$out" xvfb-run -a -s "-screen 0 1920x1200x24" \
  "$root/tests/support/with_window_manager.sh" "$root/build/tests/app/browse/app_browse_tests" --gtest_filter='Screens*:CloudSignIn.*:Layout.*:CodePageWindow.*'
ls "$out"/*.png
