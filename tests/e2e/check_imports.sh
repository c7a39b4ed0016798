#!/usr/bin/env bash
# A self-extracting file runs from folders that hold other files: its .exe
# may import only DLLs that Windows always loads from its own directory.
set -eu
exe=$1
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
echo "imports: $(echo $imports)"
bad=$(echo "$imports" | grep -v -x -e kernel32.dll -e msvcrt.dll || true)
if [ -n "$bad" ]; then
  echo "FAIL: imports beyond KERNEL32 and msvcrt: $bad"
  exit 1
fi
echo "1 passed, 0 failed"
