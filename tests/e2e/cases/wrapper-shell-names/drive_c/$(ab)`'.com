#!/bin/sh
# Notes its name, its directory and how many arguments it got.
printf '%s %s %s\n' "$(basename "$0")" "$(pwd)" "$#" >>"$QV_HOME/ran.log"
