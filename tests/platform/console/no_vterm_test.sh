#!/bin/sh
# Hides libvterm (/dev/null bound over it in a mount namespace of its own) and checks that a
# replayed record then gives the blank screen with its note. Needs root and unshare.
set -u
build=${1:?usage: no_vterm_test.sh BUILD-DIR}
skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "hiding a library needs root"
command -v unshare >/dev/null || skip "unshare (util-linux) is not installed"
library=$(ldconfig -p 2>/dev/null | awk '$1 == "libvterm.so.0" { print $NF; exit }')
[ -n "$library" ] || skip "libvterm.so.0 is not installed: nothing to hide"
library=$(readlink -f -- "$library")
# Only a private mount namespace keeps the hiding from reaching the rest of the machine; a
# chroot, whose root is no mount point, cannot make one.
unshare --mount --propagation private true 2>/dev/null ||
  skip "no private mount namespace can be made here"
# shellcheck disable=SC2016  # expanded by the inner shell
unshare --mount --propagation private sh -c 'mount --bind /dev/null "$1" &&
  QV_TEST_VTERM_HIDDEN=1 exec "$2/qv_tests" --gtest_filter=ReplayWithoutVterm.*' sh "$library" "$build"
