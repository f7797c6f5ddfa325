#!/bin/sh
# Notes the mode of the program's own directory and what it holds.
stat -c %a "$QV_HOME" >"$HOME/home.mode"
ls "$QV_HOME" >"$HOME/home.list"
