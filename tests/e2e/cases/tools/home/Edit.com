#!/bin/sh
# Logs its name and its one argument.
printf "%s %s\n" "$(basename "$0")" "$1" >>"$(dirname "$0")/tools.log"
