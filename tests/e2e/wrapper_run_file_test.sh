#!/bin/sh
# The wrapper's reading of Run.dat, with a stand-in for the program that leaves Run.dat in a
# given state: only a line naming a program starts anything again; a missing, empty or
# nameless Run.dat ends qv at once with a message and status 1, the program started once.
# Then the program's own directory (QV_HOME) as given, what the wrapper runs without the note
# of the host file or with a note left for another line, and the wrapper's refusals.
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?usage: wrapper_run_file_test.sh BUILD_DIR}
work=$(mktemp -d "${TMPDIR:-/tmp}/qv-run-file.XXXXXX") || exit 1
trap 'rm -rf -- "$work"' EXIT
failures=0
TERM=vt100  # a terminal the panels could be drawn on: the wrapper checks its type
export TERM

# A tree that qv takes for a built source tree: its program is the stand-in.
tree=$work/tree
mkdir -p "$tree/build" "$tree/tools" "$tree/src" "$tree/dev"
printf '#!/bin/sh\n' >"$tree/dev/setup"  # nothing to install
cp "$top/qv" "$tree/qv"
cp "$top/tools/record-run" "$top/tools/run-dos" "$tree/tools/"
: >"$tree/CMakeLists.txt"
cat >"$tree/build/quenvardolimbex" <<'STUB'
#!/bin/sh
# Counts its starts and notes its settings, then leaves Run.dat as the case says and ends
# with the case's status; a resumed start leaves.
echo start >>"$QV_HOME/starts"
printf '%s\n' "$QV_HOME" "${QV_DRIVE_C-unset}" >"$QV_HOME/seen"
printf '%s' "${QV_DRIVE_C-unset}" >"$QV_HOME/drive"  # as it is, a newline at its end too
if [ "${1:-}" = /R ]; then printf '_Exit_to_DOS_\r\n' >"$QV_HOME/Run.dat"; exit 0; fi
case $RUN_FILE_CASE in
  none) ;;
  empty) : >"$QV_HOME/Run.dat" ;;
  directory) mkdir "$QV_HOME/Run.dat" ;;
  *) printf "$RUN_FILE_CASE" >"$QV_HOME/Run.dat" ;;
esac
[ -z "${RUN_NOTE_CASE:-}" ] || printf "$RUN_NOTE_CASE" >"$QV_HOME/RunHost.dat"
exit "${RUN_FILE_STATUS:-0}"
STUB
cp "$build/qvpath" "$tree/build/qvpath"
chmod +x "$tree/build/quenvardolimbex" "$tree/dev/setup"
touch -d '2000-01-01' "$tree/CMakeLists.txt" "$tree/src"

# case  status  message  [program status]
check() {
  home=$work/home
  rm -rf -- "$home"
  mkdir -p "$home"
  out=$(RUN_FILE_CASE=$1 RUN_FILE_STATUS=${4:-0} QV_HOME=$home timeout 10 "$tree/qv" 2>&1 </dev/null)
  status=$?
  starts=$(wc -l <"$home/starts" 2>/dev/null || echo 0)
  if [ "$status" != "$2" ] || [ "$out" != "$3" ] || [ "$starts" -ne 1 ]; then
    printf "FAIL [%s]: status %s (expected %s), started %s times (expected 1)\n" "$1" "$status" "$2" "$starts"
    printf '%s\n' "$out" | head -n 3 | sed 's/^/  output:   /'
    echo "  expected: $3"
    failures=$((failures + 1))
  else
    printf "ok   [%s]\n" "$1"
  fi
}

check none 1 "qv: the program ended without writing $work/home/Run.dat"
check directory 1 "qv: the program ended without writing $work/home/Run.dat"
check empty 1 "qv: the program left $work/home/Run.dat empty"
check '\r\n' 1 "qv: $work/home/Run.dat names no program"
check '\r\nZ:\\X.EXE\r\n' 1 "qv: $work/home/Run.dat names no program"
check '_Exit_to_DOS_\r\n' 0 ""
check none 4 "" 4
check none 1 "qv: nothing to run: the program could not write $work/home/Run.dat" 3

# expect NAME STATUS OUTPUT: the last run ended so
outcome() {
  if [ "$status" != "$2" ] || [ "$out" != "$3" ]; then
    printf "FAIL [%s]: status %s (expected %s)\n" "$1" "$status" "$2"
    printf '%s\n' "$out" | head -n 3 | sed 's/^/  output:   /'
    echo "  expected: $3"
    failures=$((failures + 1))
  else
    printf "ok   [%s]\n" "$1"
  fi
}

# A relative QV_HOME is the directory of that name here: CDPATH is never asked, and one
# named -P is a directory, not cd's option (which would make it $HOME).
mkdir -p "$work/cwd/elsewhere/rel" "$work/cwd/-P" "$work/fakehome"
printf 'the user'"'"'s own\r\n' >"$work/fakehome/Run.dat"
for rel in rel -P; do
  out=$(cd "$work/cwd" && CDPATH=$work/cwd/elsewhere HOME=$work/fakehome RUN_FILE_CASE='_Exit_to_DOS_\r\n' \
        QV_HOME=$rel timeout 10 "$tree/qv" 2>&1 </dev/null)
  status=$?
  [ "$(head -n 1 "$work/cwd/$rel/seen" 2>/dev/null)" = "$work/cwd/$rel" ] || out="$out (QV_HOME not $work/cwd/$rel)"
  [ ! -e "$work/cwd/elsewhere/rel/starts" ] || out="$out (CDPATH was asked)"
  outcome "QV_HOME=$rel" 0 ""
done
printf 'the user'"'"'s own\r\n' | cmp -s - "$work/fakehome/Run.dat" && [ "$(ls "$work/fakehome")" = Run.dat ] ||
  { echo "FAIL: \$HOME was touched"; failures=$((failures + 1)); }

# A DIR whose name ends in a newline is that directory, newline and all, not its namesake
# without one.
newline_dir='nl
'
mkdir -p "$work/cwd/$newline_dir" "$work/cwd/nl"
rm -rf -- "$work/home" && mkdir "$work/home"
out=$(cd "$work/cwd" && RUN_FILE_CASE='_Exit_to_DOS_\r\n' QV_HOME=$work/home timeout 10 "$tree/qv" "$newline_dir" 2>&1 </dev/null)
status=$?
printf '%s' "$work/cwd/$newline_dir" | cmp -s - "$work/home/drive" || out="$out (C: is not the directory whose name ends in a newline)"
outcome "DIR ending in a newline" 0 ""

# C: is the host root unless DIR or QV_DRIVE_C says otherwise, whatever other drives are set.
for given in "QV_DRIVE_D=$work /" "QV_DRIVE_C=$work $work" "QV_DRIVE_C= /"; do
  rm -rf -- "$work/home" && mkdir "$work/home"
  out=$(env "${given% *}" RUN_FILE_CASE='_Exit_to_DOS_\r\n' QV_HOME=$work/home timeout 10 "$tree/qv" 2>&1 </dev/null)
  status=$?
  [ "$(sed -n 2p "$work/home/seen")" = "${given#* }" ] || out="$out (C: is $(sed -n 2p "$work/home/seen"))"
  outcome "${given% *}" 0 ""
done

# A home the user may not write is refused before the program starts; an old Run.dat that
# cannot be removed from a home that may be written (another user's, in a sticky directory)
# is never obeyed: qv says so and the program never starts.
# NAME, STATUS, MESSAGE, then the command that runs qv
stale_home() {
  name=$1 expected_status=$2 message=$3
  shift 3
  out=$(RUN_FILE_CASE=none "$@" 2>&1 </dev/null)
  status=$?
  [ ! -e "$work/stale/starts" ] || out="$out (the program started)"
  printf 'C:\\OLD.EXE\r\n' | cmp -s - "$work/stale/Run.dat" || out="$out (Run.dat changed)"
  [ "$(ls "$work/stale")" = Run.dat ] || out="$out (the home holds $(ls "$work/stale" | tr '\n' ' '))"
  outcome "$name" "$expected_status" "$message"
}
# What a test could not try, said so that ./test's summary names it.
skipped() { echo "SKIP: $*"; }
mkdir "$work/stale"
printf 'C:\\OLD.EXE\r\n' >"$work/stale/Run.dat"
unwritable="qv: cannot write in QV_HOME $work/stale, where Config.Dat and Run.dat go"
if [ "$(id -u)" -eq 0 ]; then
  # In a chroot whose / is not a mount point (a package builder's) unshare cannot make the
  # mounts private: that case cannot be tried there.
  if reason=$(unshare -m true 2>&1); then
    stale_home "read-only bind mount" 1 "$unwritable" unshare -m sh -c 'mount --bind "$1" "$1" &&
      mount -o remount,bind,ro "$1" && QV_HOME=$1 timeout 10 "$2"' sh "$work/stale" "$tree/qv"
  else
    skipped "read-only bind mount: no mount namespace of its own here (${reason##*: })"
  fi
  chmod 0755 "$work"
  as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
  stale_home "a home the user may not write" 1 "$unwritable" as_nobody env QV_HOME="$work/stale" timeout 10 "$tree/qv"
  chmod 1777 "$work/stale"
  stale_home "an old Run.dat of another user's" 1 \
    "qv: cannot remove the old $work/stale/Run.dat, which would be taken for this start's" \
    as_nobody env QV_HOME="$work/stale" timeout 10 "$tree/qv"
  chmod 0755 "$work/stale"
else
  chmod 0555 "$work/stale"
  stale_home "a home the user may not write" 1 "$unwritable" env QV_HOME="$work/stale" timeout 10 "$tree/qv"
  chmod 0755 "$work/stale"
  skipped "an old Run.dat of another user's: needs root to make a file of another user's"
fi

# Without the note of the host file only a plain 8.3 name of exactly one file is run: an
# alias, which a fresh numbering may give another file, is refused with a message.
drive=$work/c
mkdir -p "$drive"
for name in "Very long a.exe" "Very long b.exe" GAME.EXE; do
  printf '#!/bin/sh\necho "%s" >>"$QV_HOME/ran"\n' "$name" >"$drive/$name"
  chmod +x "$drive/$name"
done
for line in 'C:\\VERYLO~2.EXE' 'C:\\game.exe'; do
  rm -rf -- "$work/home" && mkdir "$work/home"
  out=$(RUN_FILE_CASE="$line\r\n" QV_DRIVE_C=$drive QV_HOME=$work/home timeout 10 "$tree/qv" 2>&1 </dev/null)
  status=$?
  case $line in
    *VERYLO*) [ ! -e "$work/home/ran" ] || out="$out (ran $(cat "$work/home/ran"))"
              outcome "no note, an alias" 0 "qv: cannot run C:\\VERYLO~2.EXE: no note says which file it stood for, and it is not a plain 8.3 name of exactly one file
Press Enter to go back to Quenvardolimbex. " ;;
    *) [ "$(cat "$work/home/ran" 2>/dev/null)" = GAME.EXE ] || out="$out (did not run GAME.EXE)"
       outcome "no note, a plain name" 0 "" ;;
  esac
done
# The note is obeyed only for the line it was written for: a note of another line is left
# alone, and the line is taken as if there were none (an alias refused, a plain name mapped).
a_host=$drive/Very\ long\ a.exe
for line in 'C:\\VERYLO~2.EXE' 'C:\\game.exe' 'C:\\VERYLO~1.EXE'; do
  for noted in 'C:\\VERYLO~1.EXE' 'C:\\VERYLO~1.EXE\r' 'C:\\VERYLO~1.EX'; do
    [ "$line$noted" = 'C:\\VERYLO~1.EXEC:\\VERYLO~1.EXE' ] && want="Very long a.exe" || want=
    [ "$line" = 'C:\\game.exe' ] && want=GAME.EXE
    rm -rf -- "$work/home" && mkdir "$work/home"
    out=$(RUN_FILE_CASE="$line\r\n" RUN_NOTE_CASE="$noted\n$a_host\n" QV_DRIVE_C=$drive QV_HOME=$work/home \
          timeout 10 "$tree/qv" 2>&1 </dev/null)
    status=$?
    [ "$(cat "$work/home/ran" 2>/dev/null)" = "$want" ] || out="$out (ran [$(cat "$work/home/ran" 2>/dev/null)], not [$want])"
    case $line$want in
      *VERYLO~2*|*VERYLO~1.EXE) outcome "line $line, note of $noted" 0 "qv: cannot run $(printf "$line"): no note says which file it stood for, and it is not a plain 8.3 name of exactly one file
Press Enter to go back to Quenvardolimbex. " ;;
      *) outcome "line $line, note of $noted" 0 "" ;;
    esac
  done
done

# The wrapper's refusals say what is wrong in one line and start nothing: a DIR's control
# bytes are shown as "?" whatever the reason (an ESC would change the terminal, a BEL ring
# it), a QV_HOME that is not a directory says so, and so does a terminal type on which the
# panels cannot be drawn. As root the refusals of permission are tried as nobody.
words=$work/words
nl='
'
odd=$(printf 'a\033[31mb\007c')
shown='a?[31mb?c'
mkdir -p "$words/shut/$odd" "$words/$odd" "$words/$odd.l" && : >"$words/$odd.file"
chmod 0755 "$work" "$words" && chmod 0700 "$words/shut" "$words/$odd" && chmod 0311 "$words/$odd.l"
rm -rf -- "$work/home" && mkdir -m 0777 "$work/home"
refused() {  # NAME STATUS MESSAGE, then the command that runs qv
  name=$1 expected_status=$2 message=$3
  shift 3
  out=$(cd "$words" && RUN_FILE_CASE=none QV_HOME=$work/home "$@" 2>&1 </dev/null)
  status=$?
  [ ! -e "$work/home/starts" ] || out="$out (the program started)"
  outcome "$name" "$expected_status" "$message"
}
try="Try 'qv --help'."
refused "no such DIR" 2 "qv: no such directory: $shown.gone$nl$try" "$tree/qv" "$odd.gone"
refused "DIR not a directory" 2 "qv: not a directory: $shown.file$nl$try" "$tree/qv" "$odd.file"
refused "an unknown option" 2 "qv: unknown option: -$shown$nl$try" "$tree/qv" "-$odd"
if [ "$(id -u)" -eq 0 ]; then
  as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
  refused "DIR that cannot be reached" 2 "qv: cannot reach shut/$shown: Permission denied$nl$try" as_nobody "$tree/qv" "shut/$odd"
  refused "DIR that cannot be entered" 2 "qv: cannot enter the directory $shown: Permission denied$nl$try" as_nobody "$tree/qv" "$odd"
  refused "DIR that cannot be listed" 2 "qv: cannot list the directory $shown.l: Permission denied$nl$try" as_nobody "$tree/qv" "$odd.l"
else
  skipped "the refusals of permission with control bytes in DIR: needs root to try them as nobody"
fi
refused "QV_HOME a file" 1 "qv: QV_HOME $shown.file is not a directory" env QV_HOME="$odd.file" "$tree/qv"
refused "TERM=dumb" 1 "qv: cannot use the terminal type 'dumb': it has no cursor addressing" env TERM=dumb "$tree/qv"
refused "TERM unknown" 1 "qv: cannot use the terminal type '$shown': no description of it is installed (terminfo)" \
  env TERM="$odd" "$tree/qv"
refused "TERM unset" 1 "qv: cannot use the terminal: TERM, its type, is not set" env -u TERM "$tree/qv"
[ $failures -eq 0 ]
