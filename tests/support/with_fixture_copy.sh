#!/bin/sh
# Runs a test command on a private copy of the store fixtures. Stores are opened with an exclusive
# lock, so suites that run side by side must not open the same files: each reads its own copy. The
# copy's folder is in QUINTARO_FIXTURE_COPY and stands for the fixtures' folder wherever the
# command names it; it is removed when the command ends. The command's exit status is the script's.
#
#   with_fixture_copy.sh FIXTURE_FOLDER COMMAND [ARGUMENT...]
set -eu
fixtures=$1
shift
copy=$(mktemp -d "${TMPDIR:-/tmp}/quintaro-fixtures.XXXXXX")
trap 'rm -rf "$copy"' EXIT
trap 'exit 143' TERM INT
cp -R "$fixtures/." "$copy/"
for argument do
  shift
  [ "$argument" = "$fixtures" ] && argument=$copy
  set -- "$@" "$argument"
done
status=0
QUINTARO_FIXTURE_COPY=$copy "$@" || status=$?
exit "$status"
