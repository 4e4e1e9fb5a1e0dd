#!/usr/bin/env bash
# Fails when a C++ source of the repository is not formatted as .clang-format says; lists them.
# scripts/check-format.sh --fix formats them in place instead.
set -euo pipefail
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  cat <<'HELP'
Usage: scripts/check-format.sh [--fix]

Checks that every C++ source the repository tracks is formatted as .clang-format says, lists those
that are not and fails when there are any; with --fix it formats them in place instead. It builds
nothing.
HELP
  exit 0
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${sources[@]}"
  exit 0
fi
# check_batch SOURCE...: prints those of the sources that are not formatted. One clang-format looks
# at the whole batch (its start costs more than a source does); only a batch that fails is looked at
# source by source.
check_batch() {
  clang-format --dry-run --Werror "$@" >/dev/null 2>&1 && return 0
  local source
  for source in "$@"; do
    clang-format --dry-run --Werror "$source" >/dev/null 2>&1 || printf '%s\n' "$source"
  done
}
export -f check_batch
mapfile -t unformatted < <(printf '%s\0' "${sources[@]}" | xargs -0 -P "$(nproc)" -n 40 \
  bash -c 'check_batch "$@"' check-format | sort)
if [ "${#unformatted[@]}" -gt 0 ]; then
  echo "Not formatted (scripts/check-format.sh --fix):"
  printf '  %s\n' "${unformatted[@]}"
  exit 1
fi
echo "format: ${#sources[@]} files as .clang-format says"
