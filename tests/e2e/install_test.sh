#!/bin/sh
# Installs into a temporary prefix and runs the installed qv, from another directory, as a
# user who cannot write the prefix, in tmux: the panels appear, F10 Enter leaves with 0,
# and nothing is written under the prefix.
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
socket=qv-install-$$
work=

. "$top/tests/e2e/installed_harness.sh"

command -v tmux >/dev/null || skip "tmux is not installed"

# As root nobody runs qv, who cannot write the prefix, owned by root; otherwise this user,
# with the prefix made read-only.
choose_user

work=$(mktemp -d "${TMPDIR:-/tmp}/qv-install.XXXXXX") || fail "no temporary directory"
chmod 0755 "$work"
trap cleanup EXIT
trap 'exit 1' HUP INT TERM
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install failed"; }

lib=lib/quenvardolimbex
expected="bin/qv $lib/quenvardolimbex $lib/qvpath $lib/version share/man/man1/qv.1.gz
  share/doc/quenvardolimbex/copyright"
for tool in "$top"/tools/*; do
  [ -f "$tool" ] && expected="$expected $lib/${tool##*/}"
done
for file in $expected; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
for program in bin/qv $lib/quenvardolimbex $lib/qvpath; do
  [ -x "$prefix/$program" ] || fail "$program is not executable"
done

# Drive C: and a working directory elsewhere, neither of them writable by the user.
mkdir -p "$work/drive/GAMES" "$work/elsewhere" "$work/home" "$work/result"
printf 'hello\n' >"$work/drive/README.TXT"
[ -n "$as_user" ] && chown "$user" "$work/home"
[ -z "$as_user" ] && chmod -R a-w "$prefix"
if $as_user sh -c ": >'$prefix/bin/probe'" 2>/dev/null; then
  fail "the user can write to the prefix, so the test would prove nothing"
fi
touch "$work/before"
version=$($as_user "$prefix/bin/qv" --version) || fail "the installed qv --version ended with status $?"
[ "$version" = "$(sh "$top/qv" --version)" ] ||
  fail "the installed qv --version says \"$version\", the tree's \"$(sh "$top/qv" --version)\""

printf 'set -g default-terminal screen-256color\nset -g status off\n' >"$work/tmux.conf"
tmux -L "$socket" -f "$work/tmux.conf" new-session -d -x 80 -y 25 \
  "cd '$work/elsewhere' && $as_user env -u QV_HOME -u QV_DRIVE_C HOME='$work/home' LANG=C.UTF-8 \
   TMPDIR=/tmp '$prefix/bin/qv' '$work/drive'; echo \$? >'$work/result/status'; sleep 30" ||
  fail "tmux did not start"

screen_shows() {  # waits until the screen has the text (fixed string)
  tries=0
  while [ $tries -lt 100 ]; do
    tmux -L "$socket" capture-pane -p >"$work/screen" 2>/dev/null
    grep -qF -- "$1" "$work/screen" && return 0
    tries=$((tries + 1))
    sleep 0.1
  done
  return 1
}

screen_shows 'C:\' || fail "the panels did not appear"
grep -qi 'games' "$work/screen" && grep -qi 'readme.txt' "$work/screen" ||
  fail "the panels do not show drive C:"
tmux -L "$socket" send-keys F10
screen_shows 'OK (Enter)' || fail "F10 did not open the quit box"
tmux -L "$socket" send-keys Enter
tries=0
while [ ! -s "$work/result/status" ] && [ $tries -lt 100 ]; do tries=$((tries + 1)); sleep 0.1; done
[ -s "$work/result/status" ] || fail "qv did not end after F10 Enter"
[ "$(cat "$work/result/status")" = 0 ] || fail "qv ended with status $(cat "$work/result/status")"
changed=$(find "$prefix" -newer "$work/before" | head -n 5)
[ -z "$changed" ] || fail "the run wrote under the prefix: $changed"
echo "PASS: the installed qv runs as $(id -un ${user:-}) from another directory and leaves with 0"
exit 0
