#!/usr/bin/env bash
# A self-extracting file runs from folders that hold other files: its .exe
# may import only DLLs that Windows always loads from its own directory.
# It also carries its application manifest (run as the invoker, the Windows
# versions it supports, long paths) and its version information, and stays
# small: it travels in every self-extracting file.
set -eu
exe=$1
failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }

imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
echo "imports: $(echo $imports)"
bad=$(echo "$imports" | grep -v -x -e kernel32.dll -e msvcrt.dll || true)
[ -z "$bad" ] || fail "imports beyond KERNEL32 and msvcrt: $bad"

# windres decompiles the resources into a script: the manifest's text and
# the version block's values stand in it as written.
resources=$(x86_64-w64-mingw32-windres -i "$exe" -O rc 2>&1) || fail "no resources: $resources"
for wanted in \
    'requestedExecutionLevel level=""asInvoker""' \
    '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}' \
    '{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}' \
    '{1f676c76-80e1-4239-95bb-83d0f6d0da78}' \
    '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}' \
    '<longPathAware xmlns=""http://schemas.microsoft.com/SMI/2016/WindowsSettings"">true</longPathAware>' \
    'VALUE "ProductName", "ZARK"' \
    'VALUE "FileDescription", "ZARK self-extracting archive"' \
    'VALUE "FileVersion", "1.3.0.0"' \
    'FILEVERSION 1, 3, 0, 0'; do
  grep -qF -- "$wanted" <<<"$resources" || fail "resources lack $wanted"
done
# The manifest is resource 1 of type 24, the one the loader reads.
grep -q '^1 24' <<<"$resources" || fail "no manifest resource (1, type 24)"
# The resource directory is where the loader looks.
x86_64-w64-mingw32-objdump -p "$exe" | grep -q 'Resource Directory \[\.rsrc\]' || fail "no resource directory"

size=$(stat -c %s "$exe")
echo "size: $size bytes"
# The installer's part (licence, program run, private folder, console
# window) takes about 28 KiB of it, folder times and skipped links about 3,
# the LZMA2 decoder that every self-extracting file carries about 40 KiB.
[ "$size" -le $((256 * 1024)) ] || fail "larger than 256 KiB"

if [ "$failed" -gt 0 ]; then
  echo "0 passed, $failed failed"
  exit 1
fi
echo "1 passed, 0 failed"
