#!/usr/bin/env bash
# Each script of the repository's scripts folder, run with --help from a copy of that folder,
# prints its usage and a paragraph, ends with status 0 and does nothing else: no build, install
# or format tool is started (stand-ins on the PATH note any call) and no file is made.
#
#   script_help_test.sh SCRIPTS_FOLDER
set -uo pipefail
scripts="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/quintaro-script-help.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/repo" "$work/tools"
cp -r "$scripts" "$work/repo/scripts"
for tool in cmake ninja ctest make gcc g++ clang clang++ clang-format apt-get sudo dpkg-query xvfb-run git; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\nexit 1\n' "$tool" "$work" >"$work/tools/$tool"
  chmod +x "$work/tools/$tool"
done
before="$(cd "$work/repo" && find . | sort)"
failed=0
for script in "$work/repo/scripts"/*.sh; do
  name="$(basename "$script")"
  output="$(cd "$work" && PATH="$work/tools:$PATH" bash "$script" --help 2>&1)"
  status=$?
  problems=()
  [ "$status" -eq 0 ] || problems+=("ended with status $status")
  first="${output%%$'\n'*}"
  [[ "$first" == "Usage: scripts/$name" || "$first" == "Usage: scripts/$name "* ]] || problems+=("no usage line")
  [ "$(printf '%s\n' "$output" | wc -l)" -ge 3 ] || problems+=("no paragraph after the usage line")
  [ -e "$work/calls" ] && problems+=("started: $(head -3 "$work/calls" | tr '\n' ';')")
  [ "$(cd "$work/repo" && find . | sort)" = "$before" ] || problems+=("made files")
  if [ "${#problems[@]}" -gt 0 ]; then
    failed=1
    echo "scripts/$name --help: ${problems[*]}"
    printf '%s\n' "$output" | head -5
  fi
  rm -f "$work/calls"
done
[ "$failed" -eq 0 ] && echo "script help: every script prints its help and does nothing else"
exit "$failed"
