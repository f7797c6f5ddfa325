# Sourced by the tests that run an installed qv (install_test.sh, package_test.sh): how they
# skip, fail and clean up, and the user who runs the installed qv. Set socket and work= first.

skip() { echo "SKIP: $*"; exit 77; }
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null
  if [ -n "$work" ]; then chmod -R u+w "$work" 2>/dev/null; rm -rf -- "$work"; fi
}
fail() {
  echo "FAIL: $*"
  if [ -n "$work" ] && [ -f "$work/screen" ]; then echo "the screen:"; cat "$work/screen"; fi
  cleanup
  exit 1
}

# The user who runs the installed qv: as root, nobody, who cannot write the installation;
# otherwise this user (the caller makes the installation read-only). Sets user and as_user,
# the command prefix that runs a command as that user.
choose_user() {
  if [ "$(id -u)" -eq 0 ]; then
    command -v setpriv >/dev/null || fail "setpriv (util-linux) is not installed"
    user=nobody
    id "$user" >/dev/null 2>&1 || fail "this machine has no user nobody to run the installed qv as"
    as_user="setpriv --reuid=$(id -u $user) --regid=$(id -g $user) --clear-groups"
  else
    user=$(id -un) as_user=
  fi
}
