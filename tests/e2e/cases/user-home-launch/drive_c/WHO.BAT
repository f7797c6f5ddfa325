#!/bin/sh
# Notes who runs it and the owner and mode of the program's own directory.
id -un >"$HOME/who"
stat -c '%U %a' "$QV_HOME" >"$HOME/home.owner"
