#!/bin/sh
# Leaves the terminal without echo, on the alternate screen, and waits.
: >"$QV_HOME/started"
stty -echo -icanon -onlcr
tput smcup
exec sleep 60
