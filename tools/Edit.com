#!/bin/sh
# The editor the program starts on F4 and Shift+F4: runs $QV_EDITOR (else $VISUAL, else
# $EDITOR, else vi) on the host file that its one argument, a DOS path in code page 866,
# names (the file need not exist yet).
# qvpath is $QV_QVPATH when set, else the one beside this script (installed), else
# build/qvpath of the source tree this script lies in; symbolic links to it are followed.
set -u
if [ $# -ne 1 ]; then
  echo "usage: $0 'C:\\DIR\\NAME.EXT'" >&2
  exit 2
fi
self=$(readlink -f -- "$0" 2>/dev/null || printf '%s' "$0")
here=$(dirname -- "$self")
qvpath=${QV_QVPATH:-}
if [ -z "$qvpath" ]; then
  qvpath=$here/qvpath
  [ -x "$qvpath" ] || qvpath=$here/../build/qvpath
fi
# The program says which host file its argument stood for on the screen; qvpath, which
# names aliases afresh, maps a name from anywhere else. The trailing "x" keeps a host
# name's own trailing newlines from being stripped.
if [ -n "${QV_ARGUMENT_HOST:-}" ] && [ "${QV_ARGUMENT_DOS:-}" = "$1" ]; then
  host=$QV_ARGUMENT_HOST
else
  host=$("$qvpath" -- "$1" && printf x) || exit 1
  host=${host%?x}
fi
unset QV_ARGUMENT_DOS QV_ARGUMENT_HOST
# The setting may be a command with arguments: split into words, no globbing, no eval.
set -f
# shellcheck disable=SC2086
set -- ${QV_EDITOR:-${VISUAL:-${EDITOR:-vi}}}
set +f
exec "$@" "$host"
