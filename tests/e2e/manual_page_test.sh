#!/bin/sh
# The manual page agrees with `qv --help`: every setting, key, file, option and exit status
# that the help names is in qv.1, and every setting of qv.1 is in the help; the page the
# build makes (in BUILD, the first argument) has the version of `qv --version` in its title.
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
page=$top/docs/qv.1
build=${1:-$top/build}
help=$(sh "$top/qv" --help) || { echo "FAIL: qv --help ended with status $?"; exit 1; }
version=$(sh "$top/qv" --version) || { echo "FAIL: qv --version ended with status $?"; exit 1; }
# The page as plain words: font changes and roff escapes dropped.
text=$(sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' -e 's/\\(em/-/g' "$page")
status=0

words() { printf '%s\n' "$1" | grep -oE "$2" | sort -u; }
missing() {  # what: a kind of word; from, in: texts; pattern
  for word in $(words "$2" "$4"); do
    printf '%s\n' "$3" | grep -qF -- "$word" && continue
    echo "FAIL: $1 $word is in $5 but not in $6"
    status=1
  done
}

settings='QV_[A-Z_]+'
keys='((Shift|Alt|Ctrl)\+[A-Za-z0-9]+|F[0-9]{1,2})|\b(Tab|Enter|Esc|Insert|Home|End|Up|Down|Left|Right)\b'
files='\b[A-Z][a-z]*\.(Dat|dat|Exe|com)\b'
missing setting "$help" "$text" "$settings" "qv --help" qv.1
missing setting "$text" "$help" "$settings" qv.1 "qv --help"
missing key "$help" "$text" "$keys" "qv --help" qv.1
missing file "$help" "$text" "$files" "qv --help" qv.1
missing option "$help" "$text" '(^|[ ,])--?[a-zA-Z][a-z]*' "qv --help" qv.1

# The page the build makes carries the version that qv --version prints.
title=$(grep '^\.TH' "$build/qv.1")
[ "$title" = ".TH QV 1 \"2026\" \"$version\" \"User Commands\"" ] ||
  { echo "FAIL: the built page's title is $title, not of \"$version\""; status=1; }

# Each exit status the help lists is a paragraph tag of the page's EXIT STATUS section.
exits=$(printf '%s\n' "$help" | sed -n '/^Exit status/,$p' | grep -oE '^ +[0-9]+ ' | tr -d ' ')
[ -n "$exits" ] || { echo "FAIL: qv --help lists no exit status"; status=1; }
section=$(printf '%s\n' "$text" | sed -n '/^\.SH EXIT STATUS/,/^\.SH /p')
for code in $exits; do
  printf '%s\n' "$section" | grep -qx "\.B $code" && continue
  echo "FAIL: exit status $code is in qv --help but not in the EXIT STATUS of qv.1"
  status=1
done

# The help is read on the 80-column terminal the program needs.
wide=$(printf '%s\n' "$help" | awk 'length($0) > 80 { print NR ": " $0 }')
[ -z "$wide" ] || { echo "FAIL: lines of qv --help wider than 80 columns:"; printf '%s\n' "$wide"; status=1; }

for section in NAME SYNOPSIS DESCRIPTION KEYS ENVIRONMENT FILES "EXIT STATUS" LIMITS; do
  printf '%s\n' "$text" | grep -qx "\.SH $section" || { echo "FAIL: qv.1 has no $section"; status=1; }
done
[ $status -eq 0 ] && echo "PASS: qv.1 agrees with qv --help"
exit $status
