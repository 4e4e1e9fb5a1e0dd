#!/usr/bin/env bash
# Saves every message of every store fixture in every save format (MSG Unicode, MSG ANSI, Internet
# message, RTF, iCalendar, vCalendar, vCard, HTML) through the store walker and checks the files
# with readers that are not ours against the walker's own reading (check_saved_messages.py),
# several stores at a time.
# Fails when any file differs.
#
# With --write-only the files are written but not checked, each store in half the formats: the
# sanitizer build looks only at the writing, the normal build checks what was written. With
# --code-page-stores MAKER, a Japanese (932) and a Cyrillic (1251) ANSI store written by MAKER
# (make_code_page_store) are saved and checked too.
#
#   saved_message_conformance.sh STOREWALK FIXTURE_DIR [--write-only] [--code-page-stores MAKER]
set -uo pipefail
walker="$1"
fixtures="$2"
shift 2
write_only=""
maker=""
while [ $# -gt 0 ]; do
  case "$1" in
    --write-only) write_only="$1" ;;
    --code-page-stores) maker="$2"; shift ;;
    "") ;;  # an option the build leaves empty
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
  shift
done
checker="$(cd "$(dirname "$0")" && pwd)/check_saved_messages.py"
work="$(mktemp -d "${TMPDIR:-/tmp}/quintaro-saved.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# check STORE: the store in each format, one after the other (a store is opened by one walker at
# a time); prints nothing when it passes.
check() {
  local store="$1" name out status code result
  name="$(basename "$store")"
  local codes="${QUINTARO_SAVE_CODES:-0 1 2 3 4 5 6 7}"
  # Writing only: each store in half the formats (the even or the odd codes, by its name), so
  # every format still meets half the stores.
  if [ "$write_only" = "--write-only" ] && [ -z "${QUINTARO_SAVE_CODES:-}" ]; then
    if [ $(( $(printf %s "$name" | cksum | cut -d' ' -f1) % 2 )) -eq 0 ]; then codes="0 2 4 6"; else codes="1 3 5 7"; fi
  fi
  for code in $codes; do
    out="$work/$name-$code"
    mkdir -p "$out"
    "$walker" --save "$out/att" --save-as "$code" "$out/msg" "$store" >"$out/list.txt" 2>"$out/err.txt"
    status=$?
    if [ "$status" -eq 2 ] && [ "$code" = "${codes%% *}" ]; then  # a store the walker can't open has nothing to save
      touch "$work/$name.pass"
      rm -rf "$out"
      return
    fi
    if [ "$status" -ne 0 ]; then
      { echo "$name (code $code): the walker ended with $status"; tail -5 "$out/err.txt"; } >>"$work/$name.fail"
    elif [ "$write_only" = "--write-only" ]; then
      :
    elif ! result="$(/usr/bin/python3 "$checker" "$out/list.txt" "$out/msg" "$out/att" $([ "$code" -eq 1 ] && echo --ansi) 2>&1)"; then
      { echo "$name (code $code):"; echo "$result" | tail -20; } >>"$work/$name.fail"
    fi
    rm -rf "$out"
  done
  [ -e "$work/$name.fail" ] || touch "$work/$name.pass"
}
export -f check
export walker checker work write_only

stores=("$fixtures"/*.pst "$fixtures"/*.ost)
if [ -n "$maker" ]; then
  mkdir -p "$work/made"
  for page in 932 1251; do
    "$maker" "$work/made/code-page-$page.pst" "$page" || { echo "the $page store could not be made"; exit 1; }
    stores+=("$work/made/code-page-$page.pst")
  done
fi

for store in "${stores[@]}"; do
  echo "$store"
done | xargs -P "$(nproc)" -I{} bash -c 'check "$0"' {}

passed=$(find "$work" -maxdepth 1 -name '*.pass' | wc -l)
failed=$(find "$work" -maxdepth 1 -name '*.fail' | wc -l)
cat "$work"/*.fail 2>/dev/null
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
