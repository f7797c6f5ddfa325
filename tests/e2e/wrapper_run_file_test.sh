#!/bin/sh
# The wrapper's reading of Run.dat, with a stand-in for the program that leaves Run.dat in a
# given state: only a line naming a program starts anything again; a missing, empty or
# nameless Run.dat ends qv at once with a message and status 1, the program started once.
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/qv-run-file.XXXXXX") || exit 1
trap 'rm -rf -- "$work"' EXIT
failures=0

# A tree that qv takes for a built source tree: its program is the stand-in.
tree=$work/tree
mkdir -p "$tree/build" "$tree/tools" "$tree/src" "$tree/dev"
printf '#!/bin/sh\n' >"$tree/dev/setup"  # nothing to install
cp "$top/qv" "$tree/qv"
cp "$top/tools/record-run" "$tree/tools/record-run"
: >"$tree/CMakeLists.txt"
cat >"$tree/build/quenvardolimbex" <<'STUB'
#!/bin/sh
# Counts its starts, then leaves Run.dat as the case says and ends with the case's status.
echo start >>"$QV_HOME/starts"
case $RUN_FILE_CASE in
  none) ;;
  empty) : >"$QV_HOME/Run.dat" ;;
  directory) mkdir "$QV_HOME/Run.dat" ;;
  *) printf "$RUN_FILE_CASE" >"$QV_HOME/Run.dat" ;;
esac
exit "${RUN_FILE_STATUS:-0}"
STUB
printf '#!/bin/sh\necho "/nowhere/$1"\n' >"$tree/build/qvpath"
chmod +x "$tree/build/quenvardolimbex" "$tree/build/qvpath" "$tree/dev/setup"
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
check none 3 "" 3
[ $failures -eq 0 ]
