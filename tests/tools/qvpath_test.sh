#!/bin/sh
# qvpath's arguments: --help and -h print the usage and exit 0, wrong use exits 2 with the
# usage on standard error, "--" ends the options so that a DOS path named like one maps.
set -u
build=${1:?usage: qvpath_test.sh BUILD_DIR}
qvpath=$build/qvpath
[ -x "$qvpath" ] || { echo "FAIL: no $qvpath"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/qvpath-test.XXXXXX") || exit 1
trap 'rm -rf -- "$work"' EXIT
drive=$work/c
mkdir -p "$drive"
for d in A B D E F G H I J K L M N O P Q R S T U V W X Y; do unset "QV_DRIVE_$d"; done
export QV_DRIVE_C="$drive" QV_HOME="$work/home"
status=0

# check STATUS STREAM FIRST-LINE ARGS...: qvpath ARGS must end with STATUS and print
# FIRST-LINE first on STREAM (out or err), and nothing on the other one.
check() {
  want_status=$1 stream=$2 want=$3
  shift 3
  "$qvpath" "$@" >"$work/out" 2>"$work/err"
  got_status=$?
  if [ "$stream" = out ]; then shown=$work/out other=$work/err; else shown=$work/err other=$work/out; fi
  got=$(head -n 1 "$shown")
  if [ "$got_status" -ne "$want_status" ] || [ "$got" != "$want" ] || [ -s "$other" ]; then
    echo "FAIL: qvpath $*: status $got_status (want $want_status), first line \"$got\" (want \"$want\")"
    status=1
  fi
}

usage="usage: qvpath [--utf8] [--plain] [--] 'C:\\DIR\\NAME.EXT'"
check 0 out "$usage" --help
check 0 out "$usage" -h
check 0 out "$usage" --utf8 --help
check 0 out "$drive/--help" -- --help
check 0 out "$drive/-h" -- -h
check 0 out "$drive/--" -- --
check 0 out "$drive/-X.TXT" -- '-X.TXT'
check 0 out "$drive/-X.TXT" '-X.TXT'
check 0 out "$drive/-x" --utf8 -- '-x'
check 0 out "$drive/DIR/NAME.EXT" 'C:\DIR\NAME.EXT'
check 2 err "$usage"
check 2 err "$usage" --
check 2 err "$usage" --utf8
check 2 err "$usage" 'C:\A' 'C:\B'
check 2 err "$usage" -- 'C:\A' 'C:\B'
check 1 err "qvpath: the drive of Q:\\X is not mapped" 'Q:\X'
check 1 err "qvpath: the drive of Q:\\X is not mapped" --plain 'Q:\X'
# A name as written that is a file shown under an alias of its own ("a b" shows as AB~1).
: >"$drive/a b"
check 1 err "qvpath: C:\\a b, as written, is a file that shows under another name" 'C:\a b'
# --plain maps only names that no numbering of aliases can turn into another file.
mkdir -p "$drive/GAMES" "$drive/Long dir"
: >"$drive/GAMES/game.exe"
: >"$drive/Very long a.exe"
: >"$drive/Long dir/GAME.EXE"
check 0 out "$drive/GAMES/game.exe" --plain 'C:\GAMES\GAME.EXE'
not_plain() { check 3 err "qvpath: $1 is not a plain 8.3 name of exactly one file in each part" --plain "$1"; }
not_plain 'C:\VERYLO~1.EXE'
not_plain 'C:\LONGDI~1\GAME.EXE'
not_plain 'C:\GAMES\NEW.EXE'
[ $status -eq 0 ] && echo "PASS: qvpath takes its options and its one path"
exit $status
