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
setting=default
[ -n "${EDITOR:-}" ] && setting=EDITOR
[ -n "${VISUAL:-}" ] && setting=VISUAL
[ -n "${QV_EDITOR:-}" ] && setting=QV_EDITOR
set -f
# shellcheck disable=SC2086
set -- ${QV_EDITOR:-${VISUAL:-${EDITOR:-vi}}}
set +f

# What could not be started is said in one line on a cleared screen, and Enter is awaited;
# so is a tool that ends with the shell's statuses for that (126 cannot run, 127 not found).
cannot_start() {
  if [ -t 2 ]; then tput clear >&2 2>/dev/null || printf '\033[H\033[2J' >&2; fi
  printf 'Edit.com: cannot start the editor %s (%s): %s\n' "$(printf '%s' "$1" | LC_ALL=C tr '\000-\037\177' '?')" \
    "$setting" "$2" >&2
  printf 'Press Enter to go back to Quenvardolimbex. ' >&2
  read -r _ || true
}
if [ $# -eq 0 ]; then
  cannot_start '""' "the setting names no program"
  exit 127
fi
case $1 in
  */*) [ -f "$1" ] && [ -x "$1" ] ;;
  *) command -v "$1" >/dev/null 2>&1 ;;
esac || { cannot_start "$1" "no such program"; exit 127; }
trap ':' INT QUIT  # the editor takes Ctrl+C; a caught signal is not inherited
"$@" "$host"
status=$?
case $status in 126 | 127) cannot_start "$1" "it ended with status $status" ;; esac
exit $status
