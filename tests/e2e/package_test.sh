#!/bin/sh
# The Debian package, made from the build by cpack as dev/package makes it: its fields and
# files as dpkg-deb shows them, then installed with dpkg into a throw-away root and run
# from there (on this machine's libraries) as a user who cannot write it, in tmux, until
# the panels show and Alt+X leaves with 0; purged, it leaves nothing behind. lintian has
# nothing to say about it, and hardening-check finds each program hardened.
set -u
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${1:-$top/build}
socket=qv-package-$$
work=

. "$here/installed_harness.sh"

command -v dpkg >/dev/null && command -v dpkg-deb >/dev/null ||
  skip "dpkg is not installed: no Debian package can be made or installed here"
for tool in dpkg-shlibdeps file cpack objdump tmux setpriv; do
  command -v $tool >/dev/null || fail "$tool is not installed (dev/setup test installs it)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qv-package.XXXXXX") || fail "no temporary directory"
chmod 0755 "$work"
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

# --- The package ---------------------------------------------------------------------
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/out/*.deb 2>/dev/null)
[ -f "$deb" ] || { cat "$work/cpack.log"; fail "cpack made no .deb"; }
chmod 0644 "$deb"
field() { dpkg-deb --field "$deb" "$1"; }
version=$(field Version)
arch=$(dpkg --print-architecture)
[ "${deb##*/}" = "quenvardolimbex_${version}_$arch.deb" ] || fail "the package is named ${deb##*/}"
[ "$(sh "$top/qv" --version)" = "Quenvardolimbex $version" ] ||
  fail "the package's version $version is not the one of qv --version: $(sh "$top/qv" --version)"
dpkg-deb --info "$deb" >"$work/info" || fail "dpkg-deb --info cannot read the package"

# field NAME VALUE: the control field is exactly VALUE.
expect_field() { [ "$(field "$1")" = "$2" ] || fail "$1 is \"$(field "$1")\", not \"$2\""; }
expect_field Package quenvardolimbex
expect_field Architecture "$arch"
expect_field Section utils
expect_field Priority optional
expect_field Suggests dosbox
expect_field Recommends ""
expect_field Maintainer "Quenvardolimbex maintainers <maintainers@quenvardolimbex.example>"
[ -n "$(field Description)" ] || fail "the package has no description"
# The control archive holds no script: installing writes the package's files and nothing else.
[ "$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sort | tr '\n' ' ')" = "./control ./md5sums " ] ||
  fail "the control archive holds more than control and md5sums: $(dpkg-deb --ctrl-tarfile "$deb" | tar -t)"

# The files, their modes and owners: everything under /usr, nothing under /usr/local.
lib=./usr/lib/quenvardolimbex
cat >"$work/expected-files" <<EOF
-rw-r--r-- root/root ./usr/share/doc/quenvardolimbex/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/quenvardolimbex/copyright
-rw-r--r-- root/root ./usr/share/man/man1/qv.1.gz
-rw-r--r-- root/root $lib/dosbox-silent.conf
-rw-r--r-- root/root $lib/dosbox.conf
-rw-r--r-- root/root $lib/record-run
-rw-r--r-- root/root $lib/version
-rwxr-xr-x root/root ./usr/bin/qv
-rwxr-xr-x root/root $lib/Edit.com
-rwxr-xr-x root/root $lib/Hiew.Exe
-rwxr-xr-x root/root $lib/quenvardolimbex
-rwxr-xr-x root/root $lib/qvpath
-rwxr-xr-x root/root $lib/run-dos
EOF
dpkg-deb --contents "$deb" >"$work/contents" || fail "dpkg-deb --contents cannot read the package"
awk '$1 !~ /^d/ { print $1, $2, $6 }' "$work/contents" | sort >"$work/files"
sort -o "$work/expected-files" "$work/expected-files"
diff "$work/expected-files" "$work/files" >"$work/files.diff" ||
  { cat "$work/files.diff"; fail "the package's files are not the expected ones (< expected, > found)"; }
awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root") { print }' "$work/contents" >"$work/odd-dirs"
[ ! -s "$work/odd-dirs" ] || fail "directories not root's 0755: $(cat "$work/odd-dirs")"
awk '{ print $6 }' "$work/contents" | grep -v -e '^\./$' -e '^\./usr/' -e '^\./usr$' >"$work/outside"
[ ! -s "$work/outside" ] || fail "files outside /usr: $(cat "$work/outside")"
awk '{ print $6 }' "$work/contents" | grep -q '^\./usr/local' && fail "the package writes under /usr/local"

dpkg-deb --extract "$deb" "$work/extracted" || fail "dpkg-deb --extract failed"
x=$work/extracted
# The manual page and the changelog as Debian wants them: gzip at its best compression
# (flag byte 2), with no file name and no time stamp; both carry the version.
page=$x/usr/share/man/man1/qv.1.gz
changelog=$x/usr/share/doc/quenvardolimbex/changelog.gz
for file in "$page" "$changelog"; do
  [ "$(od -An -tu1 -N10 "$file" | tr -s ' ')" = " 31 139 8 0 0 0 0 0 2 3" ] ||
    fail "${file##*/} is not gzip -9n: its header is $(od -An -tu1 -N10 "$file")"
done
[ "$(gzip -dc "$changelog" | head -n 1)" = "quenvardolimbex ($version) unstable; urgency=medium" ] ||
  fail "the changelog's first line is not of version $version: $(gzip -dc "$changelog" | head -n 1)"
gzip -dc "$page" | grep -qxF ".TH QV 1 \"2026\" \"Quenvardolimbex $version\" \"User Commands\"" ||
  fail "the manual page's title is not of version $version: $(gzip -dc "$page" | grep '^\.TH')"
copyright=$x/usr/share/doc/quenvardolimbex/copyright
grep -qi 'no licence' "$copyright" || fail "the copyright file does not say that there is no licence"
! grep -Eiq 'GPL|MIT|BSD|Apache|Mozilla|public domain|Creative Commons|Unlicense' "$copyright" ||
  fail "the copyright file names a licence: $(cat "$copyright")"

# Every shared library an ELF file of the package needs comes from a package in Depends
# (dpkg-shlibdeps finds them), and so do those named there by hand: libvterm, opened at
# run time, and sensible-pager. No package in Depends is an essential one (script's).
depends=" $(field Depends | tr ',' '\n' | sed 's/^ *\([^ (]*\).*/\1/' | tr '\n' ' ') "
# The library is looked for where this machine's own architecture keeps it: /lib32 and the
# like belong to packages of other architectures (libc6-i386).
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
owner() {  # the Debian package that holds the library NAME, or the program /usr/bin/NAME
  case $1 in *.so*) pattern="*/lib/$multiarch/$1" ;; *) pattern="*/bin/$1" ;; esac
  dpkg -S "$pattern" 2>/dev/null | awk -v name="/$1" 'substr($NF, length($NF) - length(name) + 1) == name {
    sub(/:.*/, "", $1); print $1; exit }'
}
needed=
for file in $(find "$x" -type f); do
  [ "$(od -An -c -N4 "$file" | tr -d ' ')" = '177ELF' ] || continue
  needed="$needed $(objdump -p "$file" | awk '$1 == "NEEDED" { print $2 }')"
done
[ -n "$needed" ] || fail "no ELF file in the package needs a library: objdump found nothing"
for library in $(printf '%s\n' $needed libvterm.so.0 sensible-pager | sort -u); do
  package=$(owner "$library")
  [ -n "$package" ] || fail "no installed package holds $library"
  case $depends in *" $package "*) ;; *) fail "$library is in $package, which Depends ($depends) leaves out" ;; esac
done

for package in $depends; do
  [ "$(dpkg-query -W -f='${Essential}' "$package" 2>/dev/null)" != yes ] ||
    fail "Depends names $package, an essential package"
done
# The program links the system's curses and C++ runtime, as Debian's own programs do.
program_needs=" $(objdump -p "$x/usr/lib/quenvardolimbex/quenvardolimbex" | awk '$1 == "NEEDED" { printf "%s ", $2 }')"
for library in libncursesw.so.6 libtinfo.so.6 libstdc++.so.6; do
  case $program_needs in *" $library "*) ;; *) fail "the program does not link $library: it needs$program_needs" ;; esac
done

# Debian's own checkers: lintian has nothing to say, pedantic and informational tags included
# (the experimental ones, X:, aside), and both programs carry every hardening that
# hardening-check looks for (stack protector, fortified functions, relro, bind-now, PIE,
# control-flow protection). A sanitizer build is not hardened (its runtime stands in for the
# fortified functions): there only the hardening is left unchecked.
for tool in lintian hardening-check; do
  command -v $tool >/dev/null || fail "$tool is not installed (dev/setup package installs it)"
done
hardened=x suppressed=
if grep -qE '^(QV_SANITIZE:BOOL=ON|QV_HARDEN:BOOL=OFF)$' "$build/CMakeCache.txt"; then
  hardened= suppressed=--suppress-tags=hardening-no-bindnow,hardening-no-fortify-functions,hardening-no-relro,hardening-no-pie
fi
lintian_status=0
lintian --pedantic -I $suppressed "$deb" >"$work/lintian" 2>"$work/lintian.err" || lintian_status=$?
! grep -E '^[EWIP]: ' "$work/lintian" || fail "lintian has something to say about the package (above)"
[ $lintian_status -eq 0 ] ||
  { cat "$work/lintian" "$work/lintian.err"; fail "lintian ended with status $lintian_status"; }
if [ -n "$hardened" ]; then
  hardening-check "$x/usr/lib/quenvardolimbex/quenvardolimbex" "$x/usr/lib/quenvardolimbex/qvpath" >"$work/hardening" 2>&1 ||
    { cat "$work/hardening"; fail "hardening-check finds hardening missing (above)"; }
else
  echo "SKIP: the hardening of the package's programs: this build is a sanitizer's or not hardened (dev/package's is)"
fi

# --- Installed into a throw-away root ----------------------------------------------------
# As root nobody runs qv; otherwise this user, with the root made read-only.
choose_user
not_root=
[ "$(id -u)" -eq 0 ] || not_root=--force-not-root
root=$work/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$work/drive/GAMES" "$work/elsewhere" "$work/tmp"
: >"$admin/status"
: >"$admin/available"
printf 'hello\n' >"$work/drive/README.TXT"
touch -d '2001-06-23 12:00' "$work/drive"/*  # the info line shows the time of the entry
chmod 1777 "$work/tmp"
tree() { (cd "$root" && find . -path ./var/lib/dpkg -prune -o -print | sort); }
tree >"$work/tree-before"
# The dependencies are this machine's; the empty root has none of them.
dpkg $not_root --root="$root" --force-depends --install "$deb" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; fail "dpkg --install failed"; }
# Exactly the package's files and directories appeared.
tree >"$work/tree-installed"
{ cat "$work/tree-before"; awk '{ sub(/\/$/, "", $6); print $6 }' "$work/contents" | grep -vx '\.'; } |
  sort >"$work/tree-expected"
diff "$work/tree-expected" "$work/tree-installed" >"$work/tree.diff" ||
  { cat "$work/tree.diff"; fail "installing made other files than the package's (< expected, > found)"; }
[ -n "$as_user" ] || chmod -R a-w "$root/usr"
if $as_user sh -c ": >'$root/usr/bin/probe'" 2>/dev/null; then
  fail "$user can write to the installation, so the test would prove nothing"
fi
touch "$work/before-run"

qv=$root/usr/bin/qv
run_as_user() { (cd "$work/elsewhere" && $as_user env TMPDIR="$work/tmp" "$@"); }
got=$(run_as_user "$qv" --version) || fail "the installed qv --version ended with status $?"
[ "$got" = "Quenvardolimbex $version" ] || fail "the installed qv --version says \"$got\""
got=$(run_as_user "$qv" -V) || fail "the installed qv -V ended with status $?"
[ "$got" = "Quenvardolimbex $version" ] || fail "the installed qv -V says \"$got\""
run_as_user "$qv" --help >"$work/help" || fail "the installed qv --help ended with status $?"
sh "$top/qv" --help | cmp -s - "$work/help" || fail "the installed qv --help differs from the tree's"
grep -q -- '--version' "$work/help" || fail "qv --help does not list --version"

# The panels of drive C:, as the tree's program draws them; Alt+X leaves with 0. The run
# starts from elsewhere with no QV_HOME, so its home is a private one under TMPDIR.
printf 'set -g default-terminal screen-256color\nset -g status off\n' >"$work/tmux.conf"
tmux -L "$socket" -f "$work/tmux.conf" new-session -d -x 80 -y 25 \
  "cd '$work/elsewhere' && $as_user env -i PATH=/usr/bin:/bin HOME=/nonexistent TERM=screen-256color \
   LANG=C.UTF-8 TMPDIR='$work/tmp' '$qv' '$work/drive'; echo \$? >'$work/status'; sleep 30" ||
  fail "tmux did not start"
tries=0
until tmux -L "$socket" capture-pane -p -e -N | "$here/screen_rows" --attrs >"$work/screen" &&
      "$here/rows_equal" "$here/package_test.screen" "$work/screen"; do
  tries=$((tries + 1))
  [ $tries -lt 100 ] || { diff "$here/package_test.screen" "$work/screen"; fail "the panels did not show as expected"; }
  sleep 0.1
done
# The program that runs is the installed one, with a private home holding the shipped tools.
running=
for process in /proc/[0-9]*; do
  [ "$(readlink "$process/exe" 2>/dev/null)" = "$root/usr/lib/quenvardolimbex/quenvardolimbex" ] &&
    running=${process#/proc/}
done
[ -n "$running" ] || fail "no process runs the installed program"
home=$(tr '\0' '\n' <"/proc/$running/environ" | sed -n 's/^QV_HOME=//p')
case $home in "$work"/tmp/qv-home.*) ;; *) fail "the program's QV_HOME is $home, not a private one" ;; esac
for tool in Hiew.Exe Edit.com; do
  cmp -s "$root/usr/lib/quenvardolimbex/$tool" "$home/$tool" || fail "$tool was not copied into $home"
done
tmux -L "$socket" send-keys M-x
tries=0
while [ ! -s "$work/status" ] && [ $tries -lt 100 ]; do tries=$((tries + 1)); sleep 0.1; done
[ -s "$work/status" ] || fail "qv did not end after Alt+X"
[ "$(cat "$work/status")" = 0 ] || fail "qv ended with status $(cat "$work/status") after Alt+X"
[ -z "$(ls -A "$work/tmp")" ] || fail "the run left in TMPDIR: $(ls -A "$work/tmp")"
changed=$(find "$root" -path "$admin" -prune -o -newer "$work/before-run" -print | head -n 5)
[ -z "$changed" ] || fail "the run wrote into the installation: $changed"

# --- Purged ------------------------------------------------------------------------------
chmod -R u+w "$root/usr"
dpkg $not_root --root="$root" --purge quenvardolimbex >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; fail "dpkg --purge failed"; }
tree >"$work/tree-purged"
diff "$work/tree-before" "$work/tree-purged" >"$work/tree.diff" ||
  { cat "$work/tree.diff"; fail "the purge left files behind (< before, > after)"; }
left=$(ls "$admin/info" | grep '^quenvardolimbex' | head -n 3)
[ -z "$left" ] || fail "dpkg still keeps $left"
status=$(dpkg-query --admindir="$admin" -W -f='${db:Status-Abbrev}' quenvardolimbex 2>/dev/null) || status=
case $status in ''|'pn'*|'un'*) ;; *) fail "after the purge dpkg says the package is \"$status\"" ;; esac
echo "PASS: the package $version installs, runs as $user until Alt+X and purges without a trace"
exit 0
