#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with AddressSanitizer and UndefinedBehaviorSanitizer) in
# build-fuzz and runs each for a bounded time, all at once. Fails on any finding; the inputs
# that failed are kept in build-fuzz/findings.
#
#   scripts/fuzz.sh [seconds per target] [target...]
#   scripts/fuzz.sh --build-only
#
# Seed corpora are made at run time in a temporary folder from the small store fixtures and
# fragments, the snapshots of a small store, small compound files, RTF and Internet messages,
# calendar blobs, and the regression inputs under tests/fuzz/<store|snapshot|decoder|values|cfb|
# rtf|mime>, which therefore run first, every time.
# FUZZ_CORPUS_DIR names a folder that keeps the corpora from run to run instead. FUZZ_SEED sets
# libFuzzer's seed (1 unless given), so that a short CI run explores the same inputs every time.
set -euo pipefail
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  cat <<'HELP'
Usage: scripts/fuzz.sh [SECONDS] [TARGET...] | --build-only

Installs the dependencies, builds the libFuzzer targets with clang and the sanitizers in
build-fuzz, and runs each target (all of them when none is named) for SECONDS seconds (45 when not
given), all at once, from seed inputs made from the store fixtures and the regression inputs in
tests/fuzz. It fails on any finding and keeps the failing inputs in build-fuzz/findings.
FUZZ_CORPUS_DIR names a folder that keeps the corpora from run to run; FUZZ_SEED sets libFuzzer's
seed (1 when not given). With --build-only it builds the targets and runs none (CI builds them
while other tests run).
HELP
  exit 0
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
build_only=""
if [ "${1:-}" = "--build-only" ]; then
  build_only=yes
  shift
fi
seconds="${1:-45}"
shift || true
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(store_fuzzer store_deep_fuzzer snapshot_fuzzer decoder_fuzzer values_fuzzer cfb_fuzzer rtf_fuzzer mime_fuzzer vcard_fuzzer calendar_fuzzer)
fixtures="$root/tests/data/stores"
build="$root/build-fuzz"
"$root/scripts/install-deps.sh"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUINTARO_FUZZ=ON -DQUINTARO_BUILD_TESTS=OFF -DQUINTARO_FIXTURE_DIR="$fixtures" >/dev/null
cmake --build "$build" --target fuzzers --parallel "$(nproc)"
[ -z "$build_only" ] || exit 0

# Work files go to memory where it can be had: every walk makes and empties the work folder.
scratch="${TMPDIR:-/tmp}"
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch=/dev/shm
work="$(mktemp -d "$scratch/quintaro-fuzz-run.XXXXXX")"
trap 'rm -rf "$work"' EXIT
corpora="${FUZZ_CORPUS_DIR:-$work/corpus}"
mkdir -p "$corpora" "$work/tmp" "$build/findings"

# seed TARGET FILE [NAME]: copies a file into the target's corpus.
seed() {
  mkdir -p "$corpora/$1"
  cp "$2" "$corpora/$1/${3:-$(basename "$2")}"
  chmod u+w "$corpora/$1/${3:-$(basename "$2")}"
}

for store in "$fixtures"/*.pst "$fixtures"/*.ost; do
  size=$(stat -c %s "$store")
  if [ "$size" -lt 300000 ]; then
    seed store_fuzzer "$store"
    seed store_deep_fuzzer "$store"
  elif [ "$size" -gt 8000000 ]; then
    # The large stores (the 4 KiB-page ones among them) give their first pages.
    head -c 262144 "$store" >"$work/prefix"
    seed store_fuzzer "$work/prefix" "prefix-$(basename "$store")"
    seed store_deep_fuzzer "$work/prefix" "prefix-$(basename "$store")"
  fi
done
for fragment in "$fixtures"/fragments/*; do
  case "$fragment" in *.txt) continue ;; esac
  seed store_fuzzer "$fragment"
  # Each fragment as a block for cyclic decoding (key 0x12345678) and for inflation.
  { printf '\x00\x78\x56\x34\x12'; cat "$fragment"; } >"$work/cyclic" && seed decoder_fuzzer "$work/cyclic" "cyclic-$(basename "$fragment")"
  { printf '\x01'; cat "$fragment"; } >"$work/inflate" && seed decoder_fuzzer "$work/inflate" "inflate-$(basename "$fragment")"
  seed values_fuzzer "$fragment"
done
printf '\x02Some text to compress, some text to compress.' >"$work/roundtrip" && seed decoder_fuzzer "$work/roundtrip" roundtrip
printf '\x03\x00\x10\x00\x00\x00\x00\x04\x00\x00\x00\x78\x56\x34\x12\x00\x00\x00\x00abcd' >"$work/request" && seed decoder_fuzzer "$work/request" request
mkdir -p "$corpora/snapshot_fuzzer"
(cd "$work/tmp" && QUINTARO_FUZZ_MAKE_SEEDS="$corpora/snapshot_fuzzer" "$build/fuzz/snapshot_fuzzer")
mkdir -p "$corpora/cfb_fuzzer"
QUINTARO_FUZZ_MAKE_SEEDS="$corpora/cfb_fuzzer" "$build/fuzz/cfb_fuzzer"
mkdir -p "$corpora/calendar_fuzzer"
QUINTARO_FUZZ_MAKE_SEEDS="$corpora/calendar_fuzzer" "$build/fuzz/calendar_fuzzer"
# A compressed RTF body of literals and the end mark.
printf '\x1e\x00\x00\x00\x0c\x00\x00\x00LZFu\x00\x00\x00\x00\x00{\\rtf1 h\x0e}\x00\xd0\xd0' >"$work/rtf" && seed rtf_fuzzer "$work/rtf" literals
# An Internet message with an alternative body, an attachment and an attached message.
printf 'From: A <a@example.org>\r\nTo: B <b@example.org>, =?utf-8?q?C=C3=A9?= <c@example.org>\r\nSubject: =?utf-8?b?w6k=?=\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\nContent-Type: multipart/alternative; boundary=y\r\n\r\n--y\r\nContent-Type: text/plain\r\n\r\nhi\r\n--y\r\nContent-Type: text/html\r\n\r\n<b>hi</b>\r\n--y--\r\n--x\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename*=utf-8'"''"'r%%C3%%A9.bin\r\nContent-Transfer-Encoding: base64\r\n\r\nAAEC\r\n--x\r\nContent-Type: message/rfc822\r\n\r\nSubject: inner\r\n\r\ntext\r\n--x--\r\n' >"$work/mime" && seed mime_fuzzer "$work/mime" message
for target in "${targets[@]}"; do
  mkdir -p "$corpora/$target"
  regressions="$root/tests/fuzz/$(echo "$target" | sed -e 's/_deep//' -e 's/_fuzzer$//')"
  for input in "$regressions"/*; do
    [ -f "$input" ] && seed "$target" "$input" "regression-$(basename "$input")"
  done
done

# run TARGET: runs one target in a folder of its own (the snapshot target's work folder is there).
run() {
  local target="$1" dir="$work/run-$1"
  mkdir -p "$dir"
  (cd "$dir" && TMPDIR="$work/tmp" "$build/fuzz/$target" -seed="${FUZZ_SEED:-1}" -max_total_time="$seconds" -timeout=10 \
     -rss_limit_mb=2048 -malloc_limit_mb=1024 -print_final_stats=1 -artifact_prefix="$build/findings/$target-" \
     "$corpora/$target" >"$dir/log" 2>&1)
}

pids=()
for target in "${targets[@]}"; do
  run "$target" &
  pids+=($!)
done
failed=0
passed=0
for i in "${!targets[@]}"; do
  target="${targets[$i]}"
  if wait "${pids[$i]}"; then
    passed=$((passed + 1))
    echo "fuzz $target: $(grep -E '^stat::number_of_executed_units' "$work/run-$target/log" | awk '{print $2}') runs, no finding"
  else
    failed=$((failed + 1))
    echo "fuzz $target: FINDING (input kept in $build/findings)"
    grep -E 'ERROR|SUMMARY|runtime error|==[0-9]+==|#[0-9]+ 0x' "$work/run-$target/log" | head -40
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
