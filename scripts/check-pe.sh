#!/usr/bin/env bash
# check-pe.sh EXE MACHINE: the file is a PE of that machine (i386 or x86-64)
# and imports nothing but Windows system libraries.
set -euo pipefail
exe="$1" machine="$2"
allowed='^(kernel32|user32|gdi32|advapi32|shell32|shlwapi|ole32|oleaut32|activeds|ws2_32|comctl32|comdlg32|version|msvcrt|ntdll|secur32|netapi32|userenv|uxtheme)\.dll$'
case "$machine" in
  i386) want='PE32 executable.*Intel 80386' ;;
  x86-64) want='PE32\+ executable.*x86-64' ;;
  *) echo "unknown machine $machine" >&2; exit 2 ;;
esac
file -b "$exe" | grep -Eq "$want" || { echo "$exe: not a $machine executable: $(file -b "$exe")" >&2; exit 1; }
bad=0
while read -r dll; do
  if ! echo "$dll" | tr 'A-Z' 'a-z' | grep -Eq "$allowed"; then
    echo "$exe imports $dll, which is not a system library" >&2
    bad=1
  fi
done < <(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
[ "$bad" -eq 0 ] && echo "$exe: $machine, system imports only"
exit "$bad"
