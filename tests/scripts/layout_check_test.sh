#!/usr/bin/env bash
# The layout check passes a small tree that keeps the rules and fails, naming the file, each copy
# of it with one breach added: a store, item or preview window including a wizard, the search or
# live; controls including another folder; a window other than the frame's including the frame;
# the item model including wxWidgets; platform including
# another folder of the project; a folder of app/ with 26 units.
#
#   layout_check_test.sh CHECK_SCRIPT
set -uo pipefail
check="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/quintaro-layout-check.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# A tree that keeps every rule.
base="$work/base"
mkdir -p "$base/app/browse/controls" "$base/app/browse/frame" "$base/app/browse/items" \
  "$base/app/browse/wizards" "$base/app/model" "$base/platform" "$base/shared"
printf '#include "app/browse/controls/Grid.h"\n' >"$base/app/browse/controls/Grid.cpp"
printf '#include "app/browse/controls/Grid.h"\n#include "app/browse/stores/Tree.h"\n' \
  >"$base/app/browse/items/List.cpp"
printf '#include "app/browse/items/List.h"\n#include "app/browse/search/Find.h"\n' \
  >"$base/app/browse/wizards/Sheet.cpp"
printf '#include <string>\n#include "shared/Ids.h"\n' >"$base/app/model/Rows.cpp"
printf '#include <uuid/uuid.h>\n#include "platform/Text.h"\n#include "gio.h"\n' >"$base/platform/Guid.cpp"
printf '#include "app/browse/frame/MainFrame.h"\n#include "app/browse/live/Sheet.h"\n' \
  >"$base/app/browse/frame/MainFrame.cpp"
for n in $(seq 1 24); do : >"$base/app/browse/wizards/Page$n.cpp"; done

failed=0
if ! output="$("$check" "$base" 2>&1)"; then
  echo "a tree that keeps the rules failed: $output"
  failed=1
fi

# file|line added|what the report names
cases=(
  'app/browse/items/Save.cpp|#include "app/browse/wizards/Sheet.h"|app/browse/items/Save.cpp'
  'app/browse/preview/Tabs.h|#include "app/browse/search/Find.h"|app/browse/preview/Tabs.h'
  'app/browse/stores/Tree.cpp|#include "app/browse/live/Sheet.h"|app/browse/stores/Tree.cpp'
  'app/browse/controls/Grid.h|#include "app/browse/frame/MainFrame.h"|app/browse/controls/Grid.h'
  'app/browse/search/Find.cpp|#include "app/browse/frame/MainFrame.h"|app/browse/search/Find.cpp'
  'app/model/Rows.h|#include <wx/string.h>|app/model/Rows.h'
  'platform/Copy.cpp|#include "shared/ByteReader.h"|platform/Copy.cpp'
  'app/browse/wizards/Page25.cpp||app/browse/wizards holds 26 units'
)
for entry in "${cases[@]}"; do
  IFS='|' read -r file line named <<<"$entry"
  tree="$work/case"
  rm -rf "$tree"
  cp -r "$base" "$tree"
  mkdir -p "$(dirname "$tree/$file")"
  printf '%s\n' "$line" >>"$tree/$file"
  if output="$("$check" "$tree" 2>&1)"; then
    echo "$file: the breach passed"
    failed=1
  elif [[ "$output" != *"$named"* ]]; then
    echo "$file: the report does not name it: $output"
    failed=1
  fi
done
exit "$failed"
