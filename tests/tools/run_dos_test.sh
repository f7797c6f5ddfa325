#!/bin/sh
# tools/run-dos tells DOS programs from the host's by content, name and execute bit, and
# refuses, without starting DOSBox, what it cannot run as named.
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
run_dos=$top/tools/run-dos
work=$(mktemp -d "${TMPDIR:-/tmp}/qv-run-dos.XXXXXX") || exit 1
trap 'rm -rf -- "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

# name, first bytes, mode, whether it is a DOS program
while read -r name bytes mode dos; do
  printf "$bytes" >"$work/$name"
  chmod "$mode" "$work/$name"
  if "$run_dos" --is-dos "$work/$name"; then got=yes; else got=no; fi
  [ "$got" = "$dos" ] || fail "$name ($bytes, $mode): DOS program $got, expected $dos"
done <<'TABLE'
GAME.EXE  MZ\220\000     644 yes
OLD.EXE   ZM\220\000     755 yes
NAMELESS  MZ\001\000     644 yes
TEXT.EXE  echo\n         644 no
TOOL.EXE  #!/bin/sh\n    755 no
GAME.COM  \264\011\315   644 yes
game.Com  \264\011\315   755 yes
SCRIPT.COM #!/bin/sh\n   644 no
ELF.COM   \177ELF\002    755 no
ELF.EXE   \177ELF\002    644 no
RUN.BAT   @ECHO\040OFF\r\n 644 yes
HOST.BAT  echo\n         755 no
NOTE.TXT  MY\n           644 no
TABLE
mkdir "$work/DIR.COM"
"$run_dos" --is-dos "$work/DIR.COM" && fail "a directory is taken for a DOS program"
"$run_dos" "$work/TEXT.EXE" </dev/null 2>/dev/null
[ $? -eq 126 ] || fail "a file that is no DOS program is not told apart by status 126"

# Refusals say why in one line, wait for Enter and start nothing: no log is begun.
mkdir "$work/home" "$work/Long dir" "$work/twins"
cp "$work/GAME.COM" "$work/Long Name.com"
cp "$work/GAME.COM" "$work/twins/a.com"
cp "$work/GAME.COM" "$work/twins/A.COM"
for named in "Long dir/Very long p.txt" "Long dir/note.txt" twins/A.TXT twins/a.txt; do : >"$work/$named"; done
mkdir "$work/tool" && cp "$work/GAME.COM" "$work/tool/TOOL.COM"
refused() {  # what the line must say, then the environment and the arguments
  wanted=$1
  shift
  said=$(printf '\n' | env -u DISPLAY -u WAYLAND_DISPLAY QV_HOME="$work/home" "$@" 2>&1)
  code=$?
  [ $code -eq 1 ] || fail "$*: status $code, expected 1"
  printf '%s\n' "$said" | grep -qF -- "$wanted" || fail "$*: said \"$said\", not \"$wanted\""
  printf '%s\n' "$said" | grep -qF 'Press Enter' || fail "$*: does not wait for Enter"
}
refused "a DOS program needs a display for DOSBox" "$run_dos" "$work/GAME.COM"
if command -v dosbox >/dev/null; then
  refused "is not a DOS 8.3 name" DISPLAY=:0 "$run_dos" "$work/Long Name.com"
  refused "is not a DOS 8.3 name" DISPLAY=:0 "$run_dos" "$work/twins/a.com"
  refused "command tail has a control character" DISPLAY=:0 "$run_dos" "$work/GAME.COM" 'a>b'
  # A tail that names a file reaches it only by a name DOSBox cannot give another file, and
  # saves it back under that very name.
  for named in "Long dir/Very long p.txt" "Long dir/note.txt" "twins/A.TXT"; do
    refused "DOSBox reaches only a file with an upper-case 8.3 name, the one of its directory, and ${named#*/} is none" \
      DISPLAY=:0 QV_ARGUMENT_DOS='C:\X' QV_ARGUMENT_HOST="$work/$named" "$run_dos" "$work/tool/TOOL.COM" 'C:\X'
  done
  [ ! -e "$work/home/DOSBox.log" ] || fail "a refusal began DOSBox.log"
else
  refused "which is not installed (Debian package dosbox)" DISPLAY=:0 "$run_dos" "$work/GAME.COM"
fi
[ $status -eq 0 ] && echo "PASS: run-dos tells DOS programs apart and refuses what it cannot run"
exit $status
