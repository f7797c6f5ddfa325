#!/bin/sh
# The editor the program starts on F4 and Shift+F4: runs the first of $QV_EDITOR, $VISUAL,
# $EDITOR, sensible-editor or editor, and vi that can be started on the host file that its
# one argument, a DOS path in code page 866, names (the file need not exist yet).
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
# The first that can be started runs, in the order of Debian's policy: the settings (each
# may be a command with arguments: split into words, no globbing, no eval), the system's
# choice, then what every system has. Each one looked for is named if none is found. Only
# QV_EDITOR is the user's word for this one tool: when it cannot be started, that is said, and
# nothing else starts in its place.
setting= command= tried=
# Whether the program NAME can be started: a path as it is, a bare name as the first file of
# PATH's that may be executed (as the shell finds it: one without the execute bit is passed over).
executable() {
  case $1 in */*) [ -f "$1" ] && [ -x "$1" ]; return ;; esac
  rest=${PATH:-}:
  while [ -n "$rest" ]; do
    dir=${rest%%:*} rest=${rest#*:}
    [ -f "${dir:-.}/$1" ] && [ -x "${dir:-.}/$1" ] && return 0
  done
  return 1
}
candidate() {  # SETTING VALUE (no setting: the value is a program's name)
  [ -z "$command" ] && [ -n "$2" ] || return 0
  set -f
  # shellcheck disable=SC2086
  set -- "$1" "$2" $2
  set +f
  [ $# -ge 3 ] || return 0  # only blanks: as if unset
  name=$3
  tried="${tried:+$tried, }${1:+$1 (}$(printf '%s' "$3" | LC_ALL=C tr '\000-\037\177' '?')${1:+)}"
  executable "$3" || return 0
  setting=${1:-default} command=$2
}
candidate QV_EDITOR "${QV_EDITOR:-}"
given=$tried  # QV_EDITOR names a program: that one or none
if [ -z "$given" ]; then
  candidate VISUAL "${VISUAL:-}"
  candidate EDITOR "${EDITOR:-}"
  candidate '' sensible-editor
  candidate '' editor
  candidate '' vi
fi

# What could not be started is said in one line on a cleared screen, and Enter is awaited;
# so is a tool that ends with the shell's statuses for that (126 cannot run, 127 not found).
# A tool that fails otherwise leaves its last output on the screen, with one line under it.
# Only Enter goes back: what else is typed meanwhile is neither shown nor kept for later.
press_enter() {
  mode=
  [ -t 0 ] && mode=$(stty -g 2>/dev/null) && stty -echo icanon icrnl 2>/dev/null
  printf 'Press Enter to go back to Quenvardolimbex. ' >&2
  read -r _ || true
  [ -z "$mode" ] || { stty "$mode" 2>/dev/null; printf '\n' >&2; }  # Enter was not echoed
}
cannot_start() {
  if [ -t 2 ]; then tput clear >&2 2>/dev/null || printf '\033[H\033[2J' >&2; fi
  printf 'Edit.com: %s\n' "$1" >&2
  press_enter
}
if [ -z "$command" ] && [ -n "$given" ]; then
  case $name in
    */*) if [ -e "$name" ]; then why="it is not an executable file" status=126
         else why="there is no such file" status=127
         fi ;;
    *) why="no program of that name is in PATH" status=127 ;;
  esac
  cannot_start "cannot start the editor $(printf '%s' "$name" | LC_ALL=C tr '\000-\037\177' '?') (QV_EDITOR): $why"
  exit $status
fi
if [ -z "$command" ]; then
  cannot_start "cannot start an editor: none of ${tried:-the settings} is installed"
  exit 127
fi
set -f
# shellcheck disable=SC2086
set -- $command
set +f
shown_name=$(printf '%s' "$1" | LC_ALL=C tr '\000-\037\177' '?')
trap ':' INT QUIT  # the editor takes Ctrl+C; a caught signal is not inherited
"$@" "$host"
status=$?
case $status in
  0) ;;
  126 | 127) cannot_start "cannot start the editor $shown_name ($setting): it ended with status $status" ;;
  *) printf '\nEdit.com: the editor %s ended with status %s\n' "$shown_name" "$status" >&2
     press_enter ;;
esac
exit $status
