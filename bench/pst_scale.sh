#!/usr/bin/env bash
# Writing and reading a large PST file: grows a store to the size asked by exporting the fixture
# stores into it again and again through the walker's --export-pst (each export a process of its
# own that adds to the file as the export wizard does), then walks the result with our walker,
# readpst and pffexport, run one after the other, and prints the wall time and peak memory of
# each. Run by hand on an otherwise quiet machine:
#
#   bench/pst_scale.sh SIZE_MB [WORK_FOLDER] [--ansi]
#
# The work folder (default: a new temporary folder) keeps the store and the readers' output
# between the steps and is left for inspection.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
size_mb="${1:?usage: bench/pst_scale.sh SIZE_MB [WORK_FOLDER] [--ansi]}"
work="${2:-$(mktemp -d)}"
format=()
[[ "${3:-}" == "--ansi" ]] && format=(--ansi)
walker="${QUINTARO_BUILD:-$root/build}/bench/storewalk"
fixtures="$root/tests/data/stores"
# Stores the mail client made, read without errors, with many messages and attachments.
sources=(pstextractor-enron.pst asposenet-Outlook-3MB.pst pst2john-2003_no-encryption_quickquick.pst
  hiraoka-msgInMsgInMsg.pst hiraoka-200_recipients.pst)

[[ -x "$walker" ]] || { echo "build first: scripts/build.sh build" >&2; exit 1; }
mkdir -p "$work"
store="$work/scale.pst"
rm -f "$store"

# Runs a command under /usr/bin/time; prints "<seconds> <peak KiB>".
measure() {
  local report="$work/time.txt"
  /usr/bin/time -f "%e %M" -o "$report" "$@" >/dev/null 2>"$work/stderr.txt" || {
    echo "failed: $*" >&2; tail -5 "$work/stderr.txt" >&2; exit 1; }
  cat "$report"
}

target=$((size_mb * 1024 * 1024))
rounds=0 write_seconds=0 write_peak=0 exported=0
while [[ ! -f "$store" || $(stat -c %s "$store") -lt $target ]]; do
  for source in "${sources[@]}"; do
    read -r seconds peak < <(measure "$walker" --export-pst "$store" "${format[@]}" "$fixtures/$source")
    write_seconds=$(echo "$write_seconds + $seconds" | bc)
    ((peak > write_peak)) && write_peak=$peak
  done
  rounds=$((rounds + 1))
  printf '\rround %d: %d MB' "$rounds" $(($(stat -c %s "$store") / 1048576)) >&2
done
echo >&2
messages=$("$walker" "$store" 2>/dev/null | awk -F'\t' '$1 == "S" { print $3 }')

read -r ours_seconds ours_peak < <(measure "$walker" "$store")
rm -rf "$work/readpst" "$work/pffexport"
mkdir -p "$work/readpst"
read -r readpst_seconds readpst_peak < <(measure readpst -q -o "$work/readpst" "$store")
read -r pff_seconds pff_peak < <(measure pffexport -q -t "$work/pffexport" "$store")

printf '\nstore: %s, %d MB, %s messages, %d export rounds\n\n' "$store" \
  $(($(stat -c %s "$store") / 1048576)) "$messages" "$rounds"
printf '| step | wall time (s) | peak memory (MB) |\n|---|---|---|\n'
printf '| writing (all exports; peak of one) | %s | %d |\n' "$write_seconds" $((write_peak / 1024))
printf '| our walker | %s | %d |\n' "$ours_seconds" $((ours_peak / 1024))
printf '| readpst | %s | %d |\n' "$readpst_seconds" $((readpst_peak / 1024))
printf '| pffexport | %s | %d |\n' "$pff_seconds" $((pff_peak / 1024))
printf '\nour walk / readpst: %s\n' "$(echo "scale=3; $ours_seconds / $readpst_seconds" | bc)"
