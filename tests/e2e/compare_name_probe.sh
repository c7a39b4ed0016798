#!/bin/sh
# Runs the name probe built for this system and the one built for Windows
# (under Wine, with the ANSI code pages 932 and 1252: code page 932
# conversions must not depend on it) and fails when their outputs differ.
#
# usage: compare_name_probe.sh LINUX_PROBE WINDOWS_PROBE_EXE [--tables]
#
# WINEPREFIX, when set, names the Wine prefix to use; otherwise a fresh one
# is made and removed afterwards. WINE names the wine program (default:
# wine64 from the system's Wine directory, else wine on the PATH).
set -u

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 LINUX_PROBE WINDOWS_PROBE_EXE [--tables]" >&2
  exit 2
fi
linux_probe=$1
windows_probe=$2
shift 2

if [ -z "${WINE:-}" ]; then
  if [ -x /usr/lib/wine/wine64 ]; then
    WINE=/usr/lib/wine/wine64
  else
    WINE=wine
  fi
fi

work=$(mktemp -d) || exit 2
fresh_prefix=
if [ -z "${WINEPREFIX:-}" ]; then
  WINEPREFIX=$work/wineprefix
  fresh_prefix=yes
fi
export WINEPREFIX

cleanup() {
  if [ -n "$fresh_prefix" ]; then
    server="${WINE%/*}/wineserver"
    [ -x "$server" ] || server=wineserver
    WINEDEBUG=-all "$server" -k >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

"$linux_probe" "$@" >"$work/linux.txt" || { echo "linux probe failed" >&2; exit 1; }
status=0
for locale in ja_JP.UTF-8 en_US.UTF-8; do
  WINEDEBUG=-all LC_ALL=$locale "$WINE" "$windows_probe" "$@" 2>"$work/wine.err" |
    tr -d '\r' >"$work/windows.txt"
  if [ ! -s "$work/windows.txt" ]; then
    echo "windows probe gave no output under $locale" >&2
    cat "$work/wine.err" >&2
    exit 1
  fi
  if diff -u "$work/linux.txt" "$work/windows.txt"; then
    echo "name probes agree under $locale ($(wc -l <"$work/linux.txt") lines)"
  else
    echo "name probes differ under $locale" >&2
    status=1
  fi
done
exit $status
