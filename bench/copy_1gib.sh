#!/bin/sh
# Copies a 1 GiB file with F5 through the real terminal backend (in tmux) and, in the same
# run, with dd bs=50000 (the program's block size) and cp; reports the times, the speed
# ratios and the bytes the program wrote to the terminal during its copy. Reports only.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
size_mib=${QV_BENCH_MIB:-1024}
work=$(mktemp -d /tmp/qv-bench.XXXXXX)
socket=qv-bench-$$
trap 'tmux -L "$socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/c/OUT" "$work/home"
head -c $((size_mib * 1048576)) /dev/urandom >"$work/c/BIG.DAT"
now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc; }

sync; t0=$(now); dd if="$work/c/BIG.DAT" of="$work/dd.out" bs=50000 2>/dev/null; t1=$(now)
dd_s=$(elapsed "$t0" "$t1"); rm -f "$work/dd.out"
sync; t0=$(now); cp "$work/c/BIG.DAT" "$work/cp.out"; t1=$(now)
cp_s=$(elapsed "$t0" "$t1"); rm -f "$work/cp.out"

tmux -L "$socket" new-session -d -s b -x 100 -y 30 \
  "env QV_HOME='$work/home' QV_DRIVE_C='$work/c' TERM=xterm-256color LC_ALL=C.UTF-8 '$top/build/quenvardolimbex'"
until tmux -L "$socket" capture-pane -p -t b | grep -q big.dat; do sleep 0.05; done
tmux -L "$socket" send-keys -t b Tab Down Enter Tab
until tmux -L "$socket" capture-pane -p -t b | grep -q 'C:\\OUT\\'; do sleep 0.05; done
tmux -L "$socket" send-keys -t b F5
until tmux -L "$socket" capture-pane -p -t b | grep -q 'Копировать'; do sleep 0.05; done
sleep 0.2
tmux -L "$socket" pipe-pane -o -t b "cat >'$work/terminal.out'"
sync; t0=$(now)
tmux -L "$socket" send-keys -t b Enter
# The copy ends when the file is whole and the panels are drawn again over the window.
until [ "$(stat -c %s "$work/c/OUT/big.dat" 2>/dev/null || echo 0)" -eq $((size_mib * 1048576)) ] &&
      ! tmux -L "$socket" capture-pane -p -t b | grep -q 'Записано'; do sleep 0.01; done
t1=$(now)
qv_s=$(elapsed "$t0" "$t1")
tmux -L "$socket" pipe-pane -t b
cmp -s "$work/c/BIG.DAT" "$work/c/OUT/big.dat" && same=yes || same=NO
bytes=$(stat -c %s "$work/terminal.out")
printf 'file            %d MiB\n' "$size_mib"
printf 'dd bs=50000     %.2f s\n' "$dd_s"
printf 'cp              %.2f s\n' "$cp_s"
printf 'F5              %.2f s  (copy identical: %s)\n' "$qv_s" "$same"
printf 'speed vs dd     %.2fx\n' "$(echo "$dd_s / $qv_s" | bc -l)"
printf 'speed vs cp     %.2fx\n' "$(echo "$cp_s / $qv_s" | bc -l)"
printf 'terminal output %d bytes during the copy\n' "$bytes"
