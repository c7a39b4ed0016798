#!/usr/bin/env bash
# The main job on the bundled example: build, pack examples/ into a
# self-extracting file, then list, test and extract it into a fresh
# directory and compare with the source. With Wine present, the same with
# the Windows .exe.
set -eu
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-2}

status=$(tools/setup_deps.sh | tail -n 1)
windows_args=()
case "$status" in
  *windows=yes*)
    cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build-win -j "$jobs" >/dev/null
    windows_args=(-DZARK_WINDOWS_BUILD_DIR="$root/build-win") ;;
esac
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "${windows_args[@]}" >/dev/null
cmake --build build -j "$jobs" >/dev/null

work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
cp -r examples "$work/examples"
chmod a-w "$work/examples/readonly.txt"

compare() {  # compare SOURCE EXTRACTED
  diff -r "$1" "$2" && echo "extracted tree matches the source"
  [ -z "$(find "$2/readonly.txt" -perm /222)" ] && echo "readonly.txt is read-only"
  [ "$(stat -c %Y "$1/data.bin")" = "$(stat -c %Y "$2/data.bin")" ] && echo "write times restored"
}

show() {  # the Windows program writes Shift-JIS: show it in UTF-8
  if [ "$target" = windows ]; then iconv -f CP932 -t UTF-8; else cat; fi
}

run_demo() {  # run_demo TARGET RUNNER...
  target=$1; shift
  local out="$work/examples-$target"
  echo "== $target: zark create --target $target"
  (cd "$work" && "$root/build/zark" create --target "$target" "$out.exe" examples)
  mkdir "$out"
  (cd "$out" && "$@" "$out.exe" l | show)
  (cd "$out" && "$@" "$out.exe" t | show)
  (cd "$out" && "$@" "$out.exe" eq)
  compare "$work/examples" "$out/examples"
}

run_demo linux
if [ ${#windows_args[@]} -gt 0 ]; then
  export WINEDEBUG=-all LC_ALL=ja_JP.UTF-8 WINEPREFIX="$root/build/wineprefix"
  run_demo windows /usr/lib/wine/wine64
else
  echo "SKIPPED: the Windows .exe (install g++-mingw-w64-x86-64 and wine64 to run it under Wine)"
fi
