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
unformatted=()
for source in "${sources[@]}"; do
  clang-format --dry-run --Werror "$source" >/dev/null 2>&1 || unformatted+=("$source")
done
if [ "${#unformatted[@]}" -gt 0 ]; then
  echo "Not formatted (scripts/check-format.sh --fix):"
  printf '  %s\n' "${unformatted[@]}"
  exit 1
fi
echo "format: ${#sources[@]} files as .clang-format says"
