#!/usr/bin/env bash
# Fails when an include runs against the layers of the source tree, or when a folder of app/ holds
# more than 25 units; lists each breach.
set -euo pipefail
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  cat <<'HELP'
Usage: scripts/check-layout.sh [ROOT]

Checks the layout rules of the source tree in ROOT (the repository when none is given): no file of
app/browse/items, preview or stores includes a header of app/browse/wizards, search or live; no
file of app/browse/controls includes another folder of app/browse; no file outside app/browse/frame
includes a header of app/browse/frame; app/model includes no wxWidgets header; platform/ includes
no header of another folder of the project; and no folder of app/ holds more than 25 .cpp files. It
lists each breach and fails when there is one.
HELP
  exit 0
fi
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"
max_units=25
breaches=()

# The include lines of the C++ files below the folders (those that exist) that match the pattern.
includes() {
  local pattern="$1"
  shift
  local folders=()
  for folder in "$@"; do [ -d "$folder" ] && folders+=("$folder"); done
  [ "${#folders[@]}" -gt 0 ] || return 0
  grep -rnE --include='*.cpp' --include='*.h' "$pattern" "${folders[@]}" || true
}

while IFS= read -r line; do
  [ -n "$line" ] && breaches+=("$line (a store, item or preview window reaches a wizard, the search or live)")
done < <(includes '^#include "app/browse/(wizards|search|live)/' app/browse/items app/browse/preview app/browse/stores)

while IFS= read -r line; do
  [[ -z "$line" || "$line" == *'#include "app/browse/controls/'* ]] && continue
  breaches+=("$line (controls uses another folder of the browser)")
done < <(includes '^#include "app/browse/' app/browse/controls)

while IFS= read -r line; do
  [[ -z "$line" || "$line" == app/browse/frame/* ]] && continue
  breaches+=("$line (only the frame knows the main window; the others use controls/BrowseHost.h)")
done < <(includes '^#include "app/browse/frame/' app/browse)

while IFS= read -r line; do
  [ -n "$line" ] && breaches+=("$line (the item model uses no window code)")
done < <(includes '^#include <wx/' app/model)

while IFS= read -r line; do
  [ -z "$line" ] && continue
  target="${line#*#include \"}"
  top="${target%%/*}"
  [[ "$target" == */* && "$top" != platform && -d "$top" ]] || continue
  breaches+=("$line (platform is the lowest layer)")
done < <(includes '^#include "' platform)

if [ -d app ]; then
  while IFS= read -r folder; do
    units="$(find "$folder" -maxdepth 1 -name '*.cpp' | wc -l)"
    [ "$units" -le "$max_units" ] || breaches+=("$folder holds $units units (at most $max_units)")
  done < <(find app -type d | sort)
fi

if [ "${#breaches[@]}" -gt 0 ]; then
  echo "Layout rules broken:"
  printf '  %s\n' "${breaches[@]}"
  exit 1
fi
