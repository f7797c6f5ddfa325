#!/bin/sh
# The set-up's plan, from given lists of installed packages and ways to install: what ./qv
# and ./test install, and the message where nothing can be installed. Changes nothing.
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
setup=$top/dev/setup
run='cmake ninja-build g++ pkg-config libncurses-dev libvterm-dev libvterm0 bsdutils dosbox'
test="dpkg-dev file libgtest-dev libpng-dev zlib1g-dev kbd console-setup-linux tmux python3 util-linux xvfb imagemagick"
apt='env DEBIAN_FRONTEND=noninteractive apt-get -qq -o Dpkg::Use-Pty=0'
failures=0
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

# check NAME LEVEL AS INSTALLED STATUS STDOUT [STDERR]
check() {
  status=0
  QV_SETUP_INSTALLED=$4 QV_SETUP_AS=$3 "$setup" --dry-run "$2" >"$out" 2>"$err" || status=$?
  if [ "$status" != "$5" ] || [ "$(cat "$out")" != "$6" ] || [ "$(cat "$err")" != "${7:-}" ]; then
    echo "FAIL $1: status $status (expected $5)"
    echo "  stdout: $(cat "$out")"; echo "  expected: $6"
    echo "  stderr: $(cat "$err")"; echo "  expected: ${7:-}"
    failures=$((failures + 1))
  fi
}
nl='
'
check "qv, nothing missing" run root "$run" 0 ""
check "qv leaves the tests' packages alone" run user "$run kbd" 0 ""
check "qv, two missing, as root" run root "ninja-build g++ pkg-config libncurses-dev libvterm-dev libvterm0 bsdutils $test" 0 \
  "$apt update${nl}$apt install -y cmake dosbox"
check "qv on a bare system, through sudo" run sudo "" 0 \
  "sudo $apt update${nl}sudo $apt install -y $run"
check "the package adds dpkg-dev and file" package root "$run tmux" 0 "$apt update${nl}$apt install -y dpkg-dev file"
check "test adds its own" test sudo "$run kbd" 0 \
  "sudo $apt update${nl}sudo $apt install -y dpkg-dev file libgtest-dev libpng-dev zlib1g-dev console-setup-linux tmux python3 util-linux xvfb imagemagick"
check "test, nothing missing" test user "$test $run" 0 ""
check "not root and no sudo" test user "$run dpkg-dev file libgtest-dev libpng-dev zlib1g-dev kbd console-setup-linux python3 util-linux imagemagick" 1 "" \
"setup: building, running and testing Quenvardolimbex needs these Debian packages: tmux xvfb
setup: install them as root with: apt-get update && apt-get install tmux xvfb"
check "no level" "" root "" 2 "" "$(QV_SETUP_INSTALLED='' "$setup" 2>&1)"

[ $failures -eq 0 ] && echo "setup: all plans right"
[ $failures -eq 0 ]
