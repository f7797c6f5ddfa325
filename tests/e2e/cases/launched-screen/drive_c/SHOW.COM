#!/bin/sh
# Prints two lines in colour, then asks for a line on the terminal and notes the answer.
printf '\033[31mFIRST LINE IN RED\033[0m\n'
printf '\033[1;32mSECOND LINE IN LIGHT GREEN\033[0m\n'
printf 'What is your name? '
read -r answer
printf '%s\n' "$answer" >"$QV_HOME/answer.log"
