#!/bin/sh
# Prints two lines.
printf 'first program, line 1\nfirst program, line 2\n'
echo first >>"$QV_HOME/ran.log"
