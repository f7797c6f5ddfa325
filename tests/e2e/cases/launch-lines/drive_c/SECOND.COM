#!/bin/sh
# Asks a question and prints the answer after it, on the same line, without a newline.
printf 'Your name? '
read -r answer
printf 'Hello, %s' "$answer"
echo second >>"$QV_HOME/ran.log"
