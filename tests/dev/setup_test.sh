#!/bin/sh
# The set-up's look at the machine and its plan: on a fake machine (a small dpkg status
# database, and id, sudo and apt-get of our own on a PATH of nothing else) what ./qv and
# ./test install, through what, and the message where nothing can be installed.
# shellcheck disable=SC2046,SC2086  # the package lists are words
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
setup=$top/dev/setup
failures=0
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT

# What each level adds, from the script's own table; the test level takes the package's too.
table=$(sed -n "/^packages='/,/^'/p" "$setup")
run=$(printf '%s\n' "$table" | awk '$1 == "run" || $1 == "dos" { printf "%s%s", s, $2; s = " " }')
package=$(printf '%s\n' "$table" | awk '$1 == "package" { printf "%s%s", s, $2; s = " " }')
test=$(printf '%s\n' "$table" | awk '$1 == "package" || $1 == "test" { printf "%s%s", s, $2; s = " " }')
case " $run " in *" cmake "*) ;; *) echo "FAIL: no package table found in $setup"; exit 1 ;; esac
case " $package " in *" dpkg-dev "*) ;; *) echo "FAIL: no package table found in $setup"; exit 1 ;; esac
case " $test " in *" tmux "*) ;; *) echo "FAIL: no package table found in $setup"; exit 1 ;; esac
but() {  # the words of $1 without those of $2
  for word in $1; do case " $2 " in *" $word "*) ;; *) printf '%s\n' "$word" ;; esac; done | paste -sd' ' -
}
apt='env DEBIAN_FRONTEND=noninteractive apt-get -qq -o Dpkg::Use-Pty=0'
nl='
'

# machine WHO [no-apt] [no-dpkg]: the fake machine's PATH. WHO is root (uid 0, with a sudo
# too), sudo (uid 1000 with sudo) or user (uid 1000, no sudo). The fake sudo and apt-get
# note their arguments in $fake/log; apt-get succeeds, and each package it is asked to
# install brings one more along (lib<name>): two lines each when it plans (-s), or installs.
machine() {
  rm -rf "${fake:?}/bin" "$fake/log"
  mkdir "$fake/bin"
  for tool in sed cat rm mktemp env grep wc sleep; do ln -s "$(command -v $tool)" "$fake/bin/$tool"; done
  case " $* " in *" no-dpkg "*) ;; *) ln -s "$(command -v dpkg-query)" "$fake/bin/dpkg-query" ;; esac
  uid=1000
  [ "$1" = root ] && uid=0
  # shellcheck disable=SC2016  # the fakes' own variables
  printf '#!/bin/sh\n[ "$1" = -u ] && echo %s\n' $uid >"$fake/bin/id"
  if [ "$1" != user ]; then printf '#!/bin/sh\necho "sudo $*" >>"%s/log"\nexec "$@"\n' "$fake" >"$fake/bin/sudo"; fi
  case " $* " in
    *" no-apt "*) ;;
    *) cat >"$fake/bin/apt-get" <<APT
#!/bin/sh
echo "apt-get \$*" >>"$fake/log"
what='Setting up'
case " \$* " in *" -s "*) what=Inst ;; esac
asked=
for word; do
  case \$word in
    install) asked=x ;;
    -*) ;;
    *) [ -z "\$asked" ] || printf '%s %s\\n%s lib%s\\n' "\$what" "\$word" "\$what" "\$word" ;;
  esac
done
APT
  esac
  chmod +x "$fake/bin/"*
}

# dpkg STATE PACKAGE... adds the packages to the status database in that state: ii, rc
# (removed, its configuration files kept), iU (unpacked), iF (half-configured), it and iW
# (triggers pending or awaited) or hi (on hold).
dpkg() {
  state=$1
  shift
  for name in "$@"; do
    extra=
    case $state in
      ii) status='install ok installed' ;;
      rc) status='deinstall ok config-files' ;;
      iU) status='install ok unpacked' ;;
      iF) status='install ok half-configured' ;;
      it) status='install ok triggers-pending' extra='Triggers-Pending: ldconfig' ;;
      iW) status='install ok triggers-awaited' extra='Triggers-Awaited: libc-bin' ;;
      hi) status='hold ok installed' ;;
    esac
    printf 'Package: %s\nStatus: %s\nMaintainer: nobody\nArchitecture: all\nVersion: 1\nDescription: x\n%s\n' \
      "$name" "$status" "${extra:+$extra$nl}" >>"$fake/dpkg/status"
  done
}
empty_dpkg() { rm -rf "$fake/dpkg"; mkdir "$fake/dpkg"; : >"$fake/dpkg/status"; }

# check NAME STATUS STDOUT STDERR ARGS...: runs the script on the fake machine.
check() {
  name=$1 want_status=$2 want_out=$3 want_err=$4
  shift 4
  status=0
  # shellcheck disable=SC2086  # settings, one word each
  env -i PATH="$fake/bin" DPKG_ADMINDIR="$fake/dpkg" ${settings:-} "$setup" "$@" >"$fake/out" 2>"$fake/err" || status=$?
  if [ "$status" != "$want_status" ] || [ "$(cat "$fake/out")" != "$want_out" ] || [ "$(cat "$fake/err")" != "$want_err" ]; then
    echo "FAIL $name: status $status (expected $want_status)"
    echo "  stdout: $(cat "$fake/out")"; echo "  expected: $want_out"
    echo "  stderr: $(cat "$fake/err")"; echo "  expected: $want_err"
    failures=$((failures + 1))
  fi
}

empty_dpkg; dpkg ii $run
machine user
check "qv, nothing missing; the tests' packages are not asked for" 0 "" "" --dry-run run

# dpkg's state, as its second letter says: installed, or with triggers pending or awaited.
empty_dpkg; dpkg ii $(but "$run" "cmake g++ dosbox ninja-build pkg-config libvterm0"); dpkg rc cmake; dpkg iU g++
dpkg iF dosbox; dpkg it ninja-build; dpkg iW pkg-config; dpkg hi libvterm0
machine root
check "removed but for its configuration, unpacked or half-configured is missing; root needs no sudo" 0 \
  "$apt update${nl}$apt install -y cmake g++ dosbox" "" --dry-run run

empty_dpkg
machine sudo
check "qv on a bare system, through sudo" 0 "sudo $apt update${nl}sudo $apt install -y $run" "" --dry-run run

dpkg ii $run tmux
check "the package adds its own, and only those" 0 "sudo $apt update${nl}sudo $apt install -y $package" "" --dry-run package
empty_dpkg; dpkg ii $(but "$run" dosbox) $package
check "making the package needs no DOSBox" 0 "" "" --dry-run package

empty_dpkg; dpkg ii $run kbd
check "test adds its own" 0 "sudo $apt update${nl}sudo $apt install -y $(but "$test" kbd)" "" --dry-run test

dpkg ii $(but "$test" kbd)
machine user
check "test, nothing missing" 0 "" "" --dry-run test

empty_dpkg; dpkg ii $run $(but "$test" "tmux xvfb")
by_hand="setup: building, running and testing Quenvardolimbex needs these Debian packages: tmux xvfb
setup: install them as root with: apt-get update && apt-get install tmux xvfb"
check "not root and no sudo" 1 "" "$by_hand" --dry-run test
machine root no-apt
check "no apt-get, even as root" 1 "" "$by_hand" --dry-run test

machine root no-dpkg
check "no dpkg: not Debian, nothing done" 0 "" "" test

empty_dpkg; dpkg ii $(but "$run" "cmake dosbox")
machine root
settings=QV_WITHOUT_DOS=1 check "without DOSBox" 0 "$apt update${nl}$apt install -y cmake" "" --dry-run run

# For real: what apt-get is run with, through sudo, and nothing after it has done its work.
# Before it installs, the set-up says how many packages each level brings along, and why.
empty_dpkg; dpkg ii $(but "$run" "cmake dosbox") $(but "$test" tmux)
machine sudo
check "installing through sudo" 0 "" "setup: building, running and testing Quenvardolimbex needs 3 more Debian packages and what they depend on (installed through sudo); first apt-get update
setup: 2 packages for building: cmake
setup: 2 packages for DOS programs (DOSBox; QV_WITHOUT_DOS=1 leaves it out): dosbox
setup: 2 packages for the tests: tmux
setup: 6 packages set up" test
install="env DEBIAN_FRONTEND=noninteractive apt-get -q -y -o Dpkg::Use-Pty=0 install cmake dosbox tmux"
log="sudo $apt update${nl}apt-get -qq -o Dpkg::Use-Pty=0 update
sudo $apt -s install -y cmake${nl}apt-get -qq -o Dpkg::Use-Pty=0 -s install -y cmake
sudo $apt -s install -y cmake dosbox${nl}apt-get -qq -o Dpkg::Use-Pty=0 -s install -y cmake dosbox
sudo $apt -s install -y cmake dosbox tmux${nl}apt-get -qq -o Dpkg::Use-Pty=0 -s install -y cmake dosbox tmux
sudo $install${nl}apt-get -q -y -o Dpkg::Use-Pty=0 install cmake dosbox tmux"
[ "$(cat "$fake/log" 2>/dev/null)" = "$log" ] || { echo "FAIL installing through sudo: ran"; cat "$fake/log"; failures=$((failures + 1)); }

machine root
env -i PATH="$fake/bin" "$setup" >/dev/null 2>"$fake/err"
status=$?
if [ $status != 2 ] || [ "$(head -n 1 "$fake/err")" != "Usage: dev/setup [--dry-run] run|package|test" ]; then
  echo "FAIL no level: status $status, $(head -n 1 "$fake/err")"; failures=$((failures + 1))
fi

[ $failures -eq 0 ] && echo "setup: all plans right"
[ $failures -eq 0 ]
