#!/usr/bin/env bash
# Configures and builds one build folder: scripts/build.sh [folder] [extra cmake options...]
set -euo pipefail
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  cat <<'HELP'
Usage: scripts/build.sh [FOLDER] [CMAKE OPTION...]

Configures the build folder FOLDER (build when none is given) below the repository with CMake and
Ninja, passing the CMake options given after it (for example -DCMAKE_BUILD_TYPE=Debug), and builds
every target there with one job per processor. It installs nothing: scripts/install-deps.sh does
that.
HELP
  exit 0
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
folder="${1:-build}"
case "$folder" in
  -*)
    echo "scripts/build.sh: \"$folder\" is not a build folder name (scripts/build.sh --help)." >&2
    exit 2
    ;;
esac
shift || true
cmake -S "$root" -B "$root/$folder" -G Ninja "$@" >/dev/null
cmake --build "$root/$folder" --parallel "$(nproc)"
