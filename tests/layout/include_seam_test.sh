#!/bin/sh
# The seams of the source tree: nothing under src/platform includes the program above it,
# and the program (shell, panels, commands, state, ui) includes only the C++ standard library
# besides its own headers, never a POSIX or curses one. Usage: include_seam_test.sh [SRC]
set -u
src=${1:-$(cd "$(dirname "$0")/../../src" && pwd)}
program="shell panels commands state ui"
status=0

# The platform stands on nothing of the program.
[ -d "$src/platform" ] || { echo "src/platform is missing"; exit 1; }
up=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($(echo "$program" | tr ' ' '|'))/" \
       "$src/platform" 2>/dev/null)
if [ -n "$up" ]; then
  echo "src/platform includes the program above it:"; echo "$up"; status=1
fi

# The program sees the host only through the platform: a C++ standard header has neither
# a ".h" nor a folder in its name, so any other <...> include is the host's.
for dir in $program; do
  [ -d "$src/$dir" ] || { echo "src/$dir is missing"; status=1; continue; }
  host=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<[^>]*[./][^>]*>' "$src/$dir" 2>/dev/null)
  if [ -n "$host" ]; then
    echo "src/$dir includes a host header:"; echo "$host"; status=1
  fi
done
exit $status
