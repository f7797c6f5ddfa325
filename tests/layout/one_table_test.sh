#!/bin/sh
# The DOS result codes and the BIOS key pairs are each named in one table
# (platform/dos/dos_codes.h, platform/console/bios_keys.h) and nowhere else: no file declares
# a table name again, a code's number as a constant of its own, a key's number as a constant
# named for a key, or a bare {0, scan} pair. The check is first proved on a small fixture
# tree, each fault alone in it. Usage: one_table_test.sh [SRC]
set -u
src=${1:-$(cd "$(dirname "$0")/../../src" && pwd)}
codes_header=platform/dos/dos_codes.h keys_header=platform/console/bios_keys.h

# check_tree SRC: prints each declaration made beside the tables; fails when there is one.
check_tree() {
  tree=$1
  for header in "$codes_header" "$keys_header"; do
    [ -f "$tree/$header" ] || { echo "src/$header is missing"; return 1; }
  done
  find "$tree" -name '*.h' -o -name '*.cpp' | grep -vxF -e "$tree/$codes_header" -e "$tree/$keys_header" |
    xargs awk -v codes="$tree/$codes_header" -v keys="$tree/$keys_header" '
    function value(n,   v, i) {  # a literal, decimal or 0x hex
      if (n !~ /^0[xX]/) return n + 0
      v = 0
      for (i = 3; i <= length(n); i++) v = v * 16 + index("0123456789abcdef", tolower(substr(n, i, 1))) - 1
      return v
    }
    function last_number(m) {
      match(m, /(0[xX][0-9A-Fa-f]+|[0-9]+)[ ,;}]*$/)
      m = substr(m, RSTART, RLENGTH)
      sub(/[ ,;}]*$/, "", m)
      return value(m)
    }
    # Whether a match of re in line has its last number in set (its name, with byname).
    function faults(line, re, set, byname,   m, key) {
      while (match(line, re)) {
        m = substr(line, RSTART, RLENGTH)
        line = substr(line, RSTART + RLENGTH)
        if (byname) { key = m; sub(/[^A-Za-z0-9_].*$/, "", key) } else key = last_number(m)
        if (key in set) return 1
      }
      return 0
    }
    function collect(file, re, set,   line, m) {
      while ((getline line < file) > 0)
        while (match(line, re)) {
          m = substr(line, RSTART, RLENGTH)
          line = substr(line, RSTART + RLENGTH)
          set[re == name_re ? substr(m, 1, match(m, /[^A-Za-z0-9_]/) - 1) : last_number(m)] = 1
        }
      close(file)
    }
    BEGIN {
      name_re = "[A-Z][A-Za-z0-9]*[ ]*=[ ]*[0-9]"
      collect(codes, name_re, names); collect(keys, name_re, names)
      collect(codes, "=[ ]*[0-9]+", code_numbers)
      collect(keys, "Char[ ]*=[ ]*[0-9]+", char_numbers)
      collect(keys, "0[xX][0-9A-Fa-f]+", scan_numbers)
      number = "(0[xX][0-9A-Fa-f]+|[0-9]+)"
      status = 0
    }
    {
      said = ""
      if (faults($0, "[A-Za-z0-9_]+[ ]*=[ ]*[0-9]", names, 1)) said = "a table name declared again"
      else if ($0 ~ /constexpr[ ]+uint16_t/ && faults($0, "[A-Za-z0-9_]+[ ]*=[ ]*" number "[ ]*[,;]", code_numbers))
        said = "a DOS code\047s number as a constant of its own"
      else if (faults($0, "[A-Za-z0-9_]*(Key|Char)[ ]*(=[ ]*|[{])" number, char_numbers))
        said = "a key\047s character code as a constant"
      else if (faults($0, "[A-Za-z0-9_]*(Key|Scan)[ ]*(=[ ]*|[{][ ]*0[ ]*,[ ]*)" number, scan_numbers))
        said = "a key\047s scan code as a constant"
      else if (faults($0, "[{][ ]*0[ ]*,[ ]*" number "[ ]*[,}]", scan_numbers)) said = "a bare key pair"
      if (said != "") { print said ": " FILENAME ":" FNR ": " $0; status = 1 }
    }
    END { exit status }'
}

# Fixtures: the two tables and a file that uses them as it should; then each fault alone.
fixtures=$(mktemp -d)
trap 'rm -rf "$fixtures"' EXIT
fixture() {
  rm -rf "$fixtures/src"
  mkdir -p "$fixtures/src/platform/dos" "$fixtures/src/platform/console" "$fixtures/src/shell"
  printf 'constexpr uint16_t FileNotFound = 2;\nconstexpr uint16_t AccessDenied = 5;\n' >"$fixtures/src/$codes_header"
  printf 'constexpr uint8_t EnterChar = 13;\nconstexpr uint8_t F3Scan = 0x3D, F10Scan = 0x44;\n%s\n' \
    'constexpr uint8_t AltLetterScans[2] = {0x1E, 0x30};' >"$fixtures/src/$keys_header"
  cat >"$fixtures/src/shell/loop.cpp" <<'USES'
constexpr uint16_t FreshPosition = 1;
constexpr int PathCapacity = 5, FcbBase = 2;
constexpr uint8_t DoneKey = 1;  // matches no binding
constexpr TildeKey Tilde[] = {{13, F3Scan}, {5, HomeScan}};
constexpr KeyBinding Keys[] = {{0, F10Scan, Quit}, {EnterChar, AnyScan, Open}};
void Open() { if (KeyChar == EnterChar) PendingIoError = AccessDenied; }
USES
}
fixture
check_tree "$fixtures/src" >"$fixtures/out" || { echo "FAIL: a tree with no fault fails:"; cat "$fixtures/out"; exit 1; }
failures=0
while IFS='|' read -r file line; do
  fixture
  printf '%s\n' "$line" >>"$fixtures/src/$file"
  if check_tree "$fixtures/src" >/dev/null; then echo "FAIL: not seen: $line in $file"; failures=$((failures + 1)); fi
done <<'FAULTS'
platform/dos/dos_files.cpp|constexpr uint16_t AccessDenied = 5;
shell/loop.cpp|constexpr uint16_t PathCapacity = 79, Gone = 2;
shell/loop.cpp|constexpr uint16_t WriteFaultCode = 5;
shell/loop.cpp|constexpr uint8_t EnterChar = 13;
shell/loop.cpp|constexpr uint8_t EnterKey = 13;
shell/loop.cpp|constexpr BiosKey EnterKey{13, 0};
platform/console/backend.cpp|constexpr uint8_t LeavingScan = 0x1E;  // Alt+A
shell/loop.cpp|constexpr BiosKey F10Key{0, 0x44};
shell/loop.cpp|    {0, 0x44, QuitDialogKey},        // F10
shell/loop.cpp|    {0, 61, ViewFile},
FAULTS
[ $failures -eq 0 ] || exit 1

check_tree "$src"
