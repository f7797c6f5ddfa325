#!/bin/sh
# The seams of the source tree: nothing under src/platform includes the program above it,
# the two halves of the platform (console/ and dos/) include nothing of each other, only
# what src/platform itself holds below both, and the program (shell, panels, commands,
# state, ui) includes only the C++ standard library besides its own headers, never a POSIX
# or curses one. The check is first proved on small fixture trees, each with one way across
# a seam. Usage: include_seam_test.sh [SRC]
set -u
src=${1:-$(cd "$(dirname "$0")/../../src" && pwd)}
program="shell panels commands state ui"
include='^[[:space:]]*#[[:space:]]*include[[:space:]]*'

# check_tree SRC: says what crosses a seam there; fails when anything does.
check_tree() {
  tree=$1 status=0
  # The platform stands on nothing of the program.
  [ -d "$tree/platform" ] || { echo "src/platform is missing"; return 1; }
  up=$(grep -rnE "${include}[\"<]($(echo "$program" | tr ' ' '|'))/" "$tree/platform" 2>/dev/null)
  if [ -n "$up" ]; then
    echo "src/platform includes the program above it:"; echo "$up"; status=1
  fi

  # Each half of the platform meets the other only in what lies below both.
  for half in console dos; do
    other=$([ $half = console ] && echo dos || echo console)
    [ -d "$tree/platform/$half" ] || { echo "src/platform/$half is missing"; status=1; continue; }
    across=$(grep -rnE "${include}[\"<]platform/$other/" "$tree/platform/$half" 2>/dev/null)
    if [ -n "$across" ]; then
      echo "src/platform/$half includes the other half:"; echo "$across"; status=1
    fi
  done

  # The program sees the host only through the platform: a C++ standard header has neither
  # a ".h" nor a folder in its name, so any other <...> include is the host's.
  for dir in $program; do
    [ -d "$tree/$dir" ] || { echo "src/$dir is missing"; status=1; continue; }
    host=$(grep -rnE "${include}<[^>]*[./][^>]*>" "$tree/$dir" 2>/dev/null)
    if [ -n "$host" ]; then
      echo "src/$dir includes a host header:"; echo "$host"; status=1
    fi
  done

  # An include in quotes names a header of this tree by its path from src/, with no way up:
  # "curses.h" would reach the host's, "../../shell/shell.h" the program from below.
  quoted=$(grep -rnoE "${include}\"[^\"]*\"" "$tree" 2>/dev/null | while IFS= read -r line; do
    path=${line#*\"} path=${path%\"}
    case "/$path/" in */../*|*/./*) echo "$line"; continue ;; esac
    [ -f "$tree/$path" ] || echo "$line"
  done)
  if [ -n "$quoted" ]; then
    echo "an include in quotes that is no header of src/ by its path from there:"; echo "$quoted"; status=1
  fi
  return $status
}

# Fixtures: a tree of one header for each folder, each of which includes another's; then
# each crossing alone in one of them must fail the check.
fixtures=$(mktemp -d)
trap 'rm -rf "$fixtures"' EXIT
fixture() {
  rm -rf "$fixtures/src"
  for dir in platform platform/console platform/dos $program; do
    mkdir -p "$fixtures/src/$dir"
    printf '#pragma once\n#include <string>\n#include "platform/platform.h"\n' >"$fixtures/src/$dir/${dir##*/}.h"
  done
  printf '#include <curses.h>\n#include <sys/stat.h>\n' >"$fixtures/src/platform/console/console.cpp"
  printf '#include "shell/shell.h"\n#include "ui/ui.h"\n' >"$fixtures/src/shell/shell.cpp"
}
fixture
check_tree "$fixtures/src" >"$fixtures/out" || { echo "FAIL: a tree with no crossing fails:"; cat "$fixtures/out"; exit 1; }
failures=0
while IFS='|' read -r file line; do
  fixture
  printf '%s\n' "$line" >>"$fixtures/src/$file"
  if check_tree "$fixtures/src" >/dev/null; then echo "FAIL: not seen: $line in $file"; failures=$((failures + 1)); fi
done <<'CROSSINGS'
shell/shell.cpp|#include <curses.h>
shell/shell.cpp|#include "curses.h"
ui/ui.h|  #  include "sys/stat.h"
commands/commands.h|#include "../../shell/shell.h"
commands/commands.h|#include "../shell/shell.h"
state/state.h|#include "./state/state.h"
panels/panels.h|#include "panels.h"
platform/console/console.cpp|#include "shell/shell.h"
platform/console/console.cpp|#include "../../shell/shell.h"
platform/console/console.cpp|#include <ui/ui.h>
platform/console/console.cpp|#include "platform/dos/dos.h"
platform/console/console.h|#  include <platform/dos/dos.h>
platform/dos/dos.h|#include "platform/console/console.h"
CROSSINGS
[ $failures -eq 0 ] || exit 1

check_tree "$src"
